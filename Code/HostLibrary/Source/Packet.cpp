#include "RtQorApi/Packet.h"

#include <cmath>
#include <cstring>
#include <new>

#include "NodeState.h"
#include "StoredNode.h"

namespace {

uint32_t LengthOfType(ET_DATA_TYPE type) {
  switch (type) {
    case ET_DATA_TYPE_UINT8:
      return 1;
    case ET_DATA_TYPE_UINT16:
      return 2;
    case ET_DATA_TYPE_DOUBLE:
      return 8;
  }
  return 0;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The file checks have accepted every field: what is read here has its type and range.
void ReadDataFormat(const nlohmann::ordered_json& format, CNodeState& s) {
  s.unknownDataFormat = nlohmann::ordered_json::object();
  for (auto it = format.begin(); it != format.end(); ++it) {
    const std::string& key = it.key();
    const nlohmann::ordered_json& value = it.value();
    if (key == "dataType") {
      s.dataType = static_cast<ET_DATA_TYPE>(CStoredNode::Unsigned(value));
    } else if (key == "noValue") {
      const std::string& hex = value.get_ref<const std::string&>();
      s.noValue.fill(0);
      s.noValueCount = static_cast<uint16_t>(hex.size() / 2);
      for (std::size_t i = 0; i < s.noValueCount; ++i) {
        s.noValue[i] = static_cast<uint8_t>(HexDigit(hex[2 * i]) * 16 + HexDigit(hex[2 * i + 1]));
      }
    } else if (key == "sensorMode") {
      s.sensorMode = static_cast<ET_SENSOR_MODE>(CStoredNode::Unsigned(value));
    } else if (key == "minimum") {
      s.minimum = value.get<double>();
    } else if (key == "maximum") {
      s.maximum = value.get<double>();
    } else if (key == "unit") {
      s.unit = CTextCodec::FromUtf8(value.get_ref<const std::string&>());
    } else {
      s.unknownDataFormat[key] = value;
    }
  }
}

}  // namespace

CPacket::CPacket() { State().role = ENodeRole::Packet; }

CPacket::~CPacket() = default;

uint16_t CPacket::GetType() const { return ET_NODE_KIND_PACKET; }
BOOL CPacket::IsChannel() const { return TRUE; }
const WCHAR* CPacket::GetClassNameW() const { return QOR_TEXT("CPacket"); }

HRESULT CPacket::ReadPropertyList(const CStoredNode& stored) {
  HRESULT hr = CQorNode::ReadPropertyList(stored);
  if (FAILED(hr)) return hr;
  try {
    CNodeState& s = State();
    if (const nlohmann::ordered_json* format = stored.Field("dataFormat")) {
      if (!format->is_object()) return QOR_E_FORMAT;
      ReadDataFormat(*format, s);
      s.unknownFields.erase("dataFormat");
    }
    if (const nlohmann::ordered_json* direction = stored.Field("dataDirection")) {
      s.dataDirection = static_cast<uint16_t>(CStoredNode::Unsigned(*direction));
      s.unknownFields.erase("dataDirection");
    }
    if (const nlohmann::ordered_json* busFormat = stored.Field("busFormat")) {
      s.busFormat = static_cast<uint16_t>(CStoredNode::Unsigned(*busFormat));
      s.unknownFields.erase("busFormat");
    }
    if (const nlohmann::ordered_json* length = stored.Field("dataLength")) {
      s.dataLength = static_cast<uint32_t>(CStoredNode::Unsigned(*length));
      s.unknownFields.erase("dataLength");
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CPacket::SetDataFormat(ET_DATA_TYPE dataType, const void* noValue, uint16_t noValueCount,
                               ET_SENSOR_MODE sensorMode, double minimum, double maximum, const WCHAR* unit) {
  CNodeState& s = State();
  if (LengthOfType(dataType) == 0 || noValueCount > s.noValue.size() || (noValueCount > 0 && noValue == nullptr) ||
      !std::isfinite(minimum) || !std::isfinite(maximum)) {
    return E_INVALIDARG;
  }
  try {
    // The unit first: it is the only step that can fail, and a refused call changes nothing.
    QorString unitText = CTextCodec::Copy(unit);
    s.unit.swap(unitText);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  s.dataType = dataType;
  s.noValue.fill(0);
  if (noValueCount > 0) std::memcpy(s.noValue.data(), noValue, noValueCount);
  s.noValueCount = noValueCount;
  s.sensorMode = sensorMode;
  s.minimum = minimum;
  s.maximum = maximum;
  return S_OK;
}

ET_DATA_TYPE CPacket::GetDataType() const { return State().dataType; }

uint16_t CPacket::GetNoValue(void* out, uint16_t capacity) const {
  const CNodeState& s = State();
  const uint16_t count = capacity < s.noValueCount ? capacity : s.noValueCount;
  if (out != nullptr && count > 0) std::memcpy(out, s.noValue.data(), count);
  return s.noValueCount;
}

ET_SENSOR_MODE CPacket::GetSensorMode() const { return State().sensorMode; }
double CPacket::GetMinimum() const { return State().minimum; }
double CPacket::GetMaximum() const { return State().maximum; }
const WCHAR* CPacket::GetUnit() const { return State().unit.c_str(); }

HRESULT CPacket::SetDataDirection(uint16_t direction) {
  State().dataDirection = direction;
  return S_OK;
}

uint16_t CPacket::GetDataDirection() const { return State().dataDirection; }

uint32_t CPacket::GetDataLength() const {
  const CNodeState& s = State();
  return s.dataLength != 0 ? s.dataLength : LengthOfType(s.dataType);
}

HRESULT CPacket::SetDataLength(uint32_t length) {
  State().dataLength = length;
  return S_OK;
}

uint16_t CPacket::GetBusFormat() const { return State().busFormat; }

HRESULT CPacket::SetBusFormat(uint16_t busFormat) {
  State().busFormat = busFormat;
  return S_OK;
}
