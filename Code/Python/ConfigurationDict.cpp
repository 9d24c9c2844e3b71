/*
 * Turns a configuration tree into nested Python dicts and lists. Of writes the file, the driver
 * and the list of systems; NodeOf then descends depth first, filling one dict per node with the
 * help of DataFormatOf and ParametersOf. Two facts travel down with the recursion: the parent's
 * type code and whether the parent counts as created. Sample rates, limits and numeric parameters
 * pass through Number, so a NaN or infinity comes out as None.
 */
#include "ConfigurationDict.h"

#include <cmath>

#include "NumberText.h"
#include "PluginTypes.h"

namespace py = pybind11;

namespace {

constexpr uint16_t kNodeKindSystem = 16;
constexpr uint16_t kNodeKindModule = 33;
constexpr uint16_t kDirectionInput = 1;
constexpr uint16_t kDirectionOutput = 2;

// The channel flag wins over nodeKind; a kind without a name keeps its number, so 20 gives "node
// 20".
std::string KindName(const SNodeInfo& node) {
  if (node.isChannel) return "channel";
  if (node.nodeKind == kNodeKindSystem) return "system";
  if (node.nodeKind == kNodeKindModule) return "module";
  return "node " + std::to_string(node.nodeKind);
}

// Tests the two bits separately: 3 gives "input+output", 2 gives "output", and a value with
// neither bit, such as 4, gives "none".
std::string DirectionName(uint16_t direction) {
  std::string text;
  if ((direction & kDirectionInput) != 0) text = "input";
  if ((direction & kDirectionOutput) != 0) text += text.empty() ? "output" : "+output";
  return text.empty() ? "none" : text;
}

std::string DataTypeName(uint32_t dataType) {
  switch (dataType) {
    case 0:
      return "uint8";
    case 3:
      return "uint16";
    case 10:
      return "double";
    default:
      return "type " + std::to_string(dataType);
  }
}

// JSON has no NaN or infinity: null, as the command line writes them.
py::object Number(double value) { return std::isfinite(value) ? py::object(py::float_(value)) : py::object(py::none()); }

}  // namespace

py::dict CConfigurationDict::Of(const SConfigurationTree& tree, const std::string& driverId) {
  py::dict document;
  document["file"] = tree.path;
  document["driver"] = driverId;
  py::list systems;
  // A system has no parent node: parentCreated = true leaves the decision to
  // CPluginTypes::Creates, which gets 0 as the parent type.
  for (const SNodeInfo& system : tree.systems) systems.append(NodeOf(system, 0, true));
  document["systems"] = systems;
  return document;
}

py::dict CConfigurationDict::NodeOf(const SNodeInfo& node, uint16_t parentType, bool parentCreated) {
  // A node that is not created makes its whole subtree not created; Creates is then not even asked
  // for the descendants.
  const bool created = parentCreated && CPluginTypes::Creates(node, parentType);
  py::dict entry;
  entry["id"] = node.id;
  entry["kind"] = KindName(node);
  entry["nodeKind"] = node.nodeKind;
  entry["type"] = node.typeCode;
  entry["created"] = created;
  entry["name"] = node.name;
  entry["active"] = node.active;
  entry["valid"] = node.valid;
  entry["sampleRate"] = Number(node.sampleRate);
  if (node.isChannel) {
    entry["dataFormat"] = DataFormatOf(node.dataFormat);
    entry["dataDirection"] = node.dataDirection;
    entry["direction"] = DirectionName(node.dataDirection);
    entry["busFormat"] = node.busFormat;
    entry["dataLength"] = node.dataLength;
  }
  entry["parameters"] = ParametersOf(node);
  // Channels are leaves: they get no "children" key, and the recursion ends at them.
  if (!node.isChannel) {
    py::list children;
    for (const SNodeInfo& child : node.children) children.append(NodeOf(child, node.typeCode, created));
    entry["children"] = children;
  }
  return entry;
}

py::dict CConfigurationDict::DataFormatOf(const SDataFormat& format) {
  py::dict entry;
  entry["dataType"] = format.dataType;
  entry["dataTypeName"] = DataTypeName(format.dataType);
  entry["noValue"] = CNumberText::Hex(format.noValue.data(), format.noValue.size());
  entry["sensorMode"] = format.sensorMode;
  entry["minimum"] = Number(format.minimum);
  entry["maximum"] = Number(format.maximum);
  entry["unit"] = format.unit;
  return entry;
}

py::dict CConfigurationDict::ParametersOf(const SNodeInfo& node) {
  py::dict parameters;
  // The names are the keys, so of parameters with the same name only the last value remains.
  for (const SParameter& parameter : node.parameters) {
    switch (parameter.kind) {
      case SParameter::EKind::Text:
        parameters[py::str(parameter.name)] = parameter.text;
        break;
      case SParameter::EKind::Boolean:
        parameters[py::str(parameter.name)] = parameter.boolean;
        break;
      case SParameter::EKind::Number:
        parameters[py::str(parameter.name)] = Number(parameter.number);
        break;
    }
  }
  return parameters;
}
