#include "RtQorApi/QorPacket.h"

#include <cctype>
#include <new>

#include "NodeState.h"
#include "StoredNode.h"

namespace {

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

CQorPacket::CQorPacket() = default;

CQorPacket::~CQorPacket() = default;

HRESULT CQorPacket::ReadPropertyList(const CStoredNode& stored) {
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

BOOL CQorPacket::IsInQor() const { return TRUE; }
