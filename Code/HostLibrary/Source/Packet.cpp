/*
 * Holds what a channel node adds to CQorNode: the data format with its no-value bytes, range and
 * unit, plus direction, bus format and length. All of it lives in the node state shared with the
 * base class, so the accessors are thin reads and writes of that state. On a load,
 * ReadPropertyList lets the base class read its fields first, then takes its own and strikes each
 * from the unknown fields. SetDataFormat changes the format as a whole or not at all.
 */
#include "RtQorApi/Packet.h"

#include <cmath>
#include <cstring>
#include <new>

#include "NodeState.h"
#include "StoredNode.h"

namespace {

// Bytes of one value of the type. The 0 for anything else serves twice: SetDataFormat refuses such
// a type, and GetDataLength then has no length to derive.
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

// Gives -1 for a character that is no hex digit; ReadDataFormat does not test for it and relies on
// the file checks.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The file checks have accepted every field: what is read here has its type and range.
void ReadDataFormat(const CStoredNode& format, CNodeState& s) {
  // Must name every field read below: the others are kept in unknownDataFormat, so a name left out
  // here would be both read and kept as unknown. The null pointer ends the list.
  static const char* const kKnown[] = {"dataType", "noValue", "sensorMode", "minimum", "maximum", "unit", nullptr};
  s.unknownDataFormat = CNodeState::RawFieldsOf(format, kKnown);
  // Here and below, a field that is absent leaves the state's value as it was.
  if (const auto value = format.Field("dataType")) s.dataType = static_cast<ET_DATA_TYPE>(CStoredNode::Unsigned(*value));
  if (const auto value = format.Field("noValue")) {
    const std::string& hex = value->get_ref<const std::string&>();
    s.noValue.fill(0);
    // Two digits make one byte: "FF0A" gives a count of 2, then 15 * 16 + 15 = 255 and 0 * 16 + 10
    // = 10.
    s.noValueCount = static_cast<uint16_t>(hex.size() / 2);
    for (std::size_t i = 0; i < s.noValueCount; ++i) {
      s.noValue[i] = static_cast<uint8_t>(HexDigit(hex[2 * i]) * 16 + HexDigit(hex[2 * i + 1]));
    }
  }
  if (const auto value = format.Field("sensorMode")) {
    s.sensorMode = static_cast<ET_SENSOR_MODE>(CStoredNode::Unsigned(*value));
  }
  if (const auto value = format.Field("minimum")) s.minimum = value->get<double>();
  if (const auto value = format.Field("maximum")) s.maximum = value->get<double>();
  if (const auto value = format.Field("unit")) s.unit = CTextCodec::FromUtf8(value->get_ref<const std::string&>());
}

}  // namespace

// The base constructor has already set the role to QorNode; this one runs later, so Packet is what
// stays.
CPacket::CPacket() { State().role = ENodeRole::Packet; }

CPacket::~CPacket() = default;

uint16_t CPacket::GetType() const { return ET_NODE_KIND_PACKET; }
BOOL CPacket::IsChannel() const { return TRUE; }
const WCHAR* CPacket::GetClassNameW() const { return QOR_TEXT("CPacket"); }

// Exceptions end here as result codes. A failure can leave the fields read before it in the state.
HRESULT CPacket::ReadPropertyList(const CStoredNode& stored) {
  HRESULT hr = CQorNode::ReadPropertyList(stored);
  if (FAILED(hr)) return hr;
  try {
    CNodeState& s = State();
    const std::string_view format = stored.RawField("dataFormat");
    if (!format.empty()) {
      const CStoredNode formatStored(format, stored.PointerTo("dataFormat"));
      if (!formatStored.IsObject()) return QOR_E_FORMAT;
      ReadDataFormat(formatStored, s);
      // The whole object is struck from the unknown fields, since its own unknown members are now
      // in unknownDataFormat; otherwise a save would write them from both places.
      CNodeState::Forget(s.unknownFields, "dataFormat");
    }
    if (const auto direction = stored.Field("dataDirection")) {
      s.dataDirection = static_cast<uint16_t>(CStoredNode::Unsigned(*direction));
      CNodeState::Forget(s.unknownFields, "dataDirection");
    }
    if (const auto busFormat = stored.Field("busFormat")) {
      s.busFormat = static_cast<uint16_t>(CStoredNode::Unsigned(*busFormat));
      CNodeState::Forget(s.unknownFields, "busFormat");
    }
    if (const auto length = stored.Field("dataLength")) {
      s.dataLength = static_cast<uint32_t>(CStoredNode::Unsigned(*length));
      CNodeState::Forget(s.unknownFields, "dataLength");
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
  // A null noValue is accepted only with a count of 0, and the count may not exceed the array in
  // the state, which the copy below fills.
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
  // Bytes past the new count are zeroed, so nothing of a longer earlier value remains.
  s.noValue.fill(0);
  if (noValueCount > 0) std::memcpy(s.noValue.data(), noValue, noValueCount);
  s.noValueCount = noValueCount;
  s.sensorMode = sensorMode;
  s.minimum = minimum;
  s.maximum = maximum;
  return S_OK;
}

ET_DATA_TYPE CPacket::GetDataType() const { return State().dataType; }

// Copies at most capacity bytes but returns the full stored count, so a caller can ask for the
// size with a null out. With 8 bytes stored and a capacity of 4, it copies 4 and returns 8.
uint16_t CPacket::GetNoValue(void* out, uint16_t capacity) const {
  const CNodeState& s = State();
  const uint16_t count = capacity < s.noValueCount ? capacity : s.noValueCount;
  if (out != nullptr && count > 0) std::memcpy(out, s.noValue.data(), count);
  return s.noValueCount;
}

ET_SENSOR_MODE CPacket::GetSensorMode() const { return State().sensorMode; }
double CPacket::GetMinimum() const { return State().minimum; }
double CPacket::GetMaximum() const { return State().maximum; }
// Points into the node's own string: it is valid until the unit is set again or the node is
// destroyed.
const WCHAR* CPacket::GetUnit() const { return State().unit.c_str(); }

HRESULT CPacket::SetDataDirection(uint16_t direction) {
  State().dataDirection = direction;
  return S_OK;
}

uint16_t CPacket::GetDataDirection() const { return State().dataDirection; }

// A length set explicitly wins; 0 means none was set, and the type decides. A double gives 8 until
// SetDataLength(64) makes it 64.
uint32_t CPacket::GetDataLength() const {
  const CNodeState& s = State();
  return s.dataLength != 0 ? s.dataLength : LengthOfType(s.dataType);
}

// Setting 0 goes back to the length derived from the type.
HRESULT CPacket::SetDataLength(uint32_t length) {
  State().dataLength = length;
  return S_OK;
}

uint16_t CPacket::GetBusFormat() const { return State().busFormat; }

HRESULT CPacket::SetBusFormat(uint16_t busFormat) {
  State().busFormat = busFormat;
  return S_OK;
}
