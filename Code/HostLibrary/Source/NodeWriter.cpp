#include "NodeWriter.h"

#include "NodeState.h"

namespace {

using json = nlohmann::ordered_json;

std::string Hex(const uint8_t* bytes, std::size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace

json CNodeWriter::Write(const CQorNode& node, const std::string* driver) {
  const CNodeState& s = node.State();
  json element = json::object();
  if (driver != nullptr) element["driver"] = *driver;
  element["kind"] = s.nodeKind;
  element["type"] = s.typeCode;
  element["id"] = s.id;
  element["name"] = CTextCodec::ToUtf8(s.name);
  element["active"] = s.active;
  element["valid"] = s.valid;
  element["sampleRate"] = s.sampleRate;
  element["parameters"] = s.parameters;
  if (s.role == ENodeRole::Packet) {
    json format = json::object();
    format["dataType"] = static_cast<uint32_t>(s.dataType);
    format["noValue"] = Hex(s.noValue.data(), s.noValueCount);
    format["sensorMode"] = static_cast<uint32_t>(s.sensorMode);
    format["minimum"] = s.minimum;
    format["maximum"] = s.maximum;
    format["unit"] = CTextCodec::ToUtf8(s.unit);
    for (auto it = s.unknownDataFormat.begin(); it != s.unknownDataFormat.end(); ++it) {
      if (!format.contains(it.key())) format[it.key()] = it.value();
    }
    element["dataFormat"] = std::move(format);
    element["dataDirection"] = s.dataDirection;
    element["busFormat"] = s.busFormat;
    element["dataLength"] = s.dataLength;
  }
  for (auto it = s.unknownFields.begin(); it != s.unknownFields.end(); ++it) {
    if (!element.contains(it.key())) element[it.key()] = it.value();
  }
  json children = WriteChildren(s, nullptr);
  if (!children.empty()) element["children"] = std::move(children);
  return element;
}

json CNodeWriter::WriteChildren(const CNodeState& state, const std::string* driver) {
  json out = json::array();
  std::size_t storedOnly = 0;
  const auto& kept = state.storedOnlyChildren;
  for (std::size_t i = 0; i < state.children.size(); ++i) {
    while (storedOnly < kept.size() && kept[storedOnly].builtBefore <= i) out.push_back(kept[storedOnly++].element);
    out.push_back(Write(*state.children[i], driver));
  }
  while (storedOnly < kept.size()) out.push_back(kept[storedOnly++].element);
  return out;
}
