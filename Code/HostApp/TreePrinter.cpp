#include "TreePrinter.h"

#include <cstdio>
#include <vector>

#include "HostText.h"
#include "NumberText.h"
#include "PluginTypes.h"
#include "TextTable.h"

namespace {

constexpr uint16_t kNodeKindSystem = 16;
constexpr uint16_t kNodeKindModule = 33;
constexpr uint32_t kSensorModeAnalog = 0;
constexpr uint32_t kSensorModeDigital = 0x10000;
constexpr uint16_t kDirectionInput = 1;
constexpr uint16_t kDirectionOutput = 2;

std::string KindName(const SNodeInfo& node) {
  if (node.isChannel) return "channel";
  if (node.nodeKind == kNodeKindSystem) return "system";
  if (node.nodeKind == kNodeKindModule) return "module";
  return "node " + std::to_string(node.nodeKind);
}

std::string DirectionName(uint16_t direction) {
  std::string text;
  if ((direction & kDirectionInput) != 0) text = "input";
  if ((direction & kDirectionOutput) != 0) text += text.empty() ? "output" : "+output";
  return text.empty() ? "none" : text;
}

std::string SensorModeName(uint32_t sensorMode) {
  if (sensorMode == kSensorModeAnalog) return "analog";
  if (sensorMode == kSensorModeDigital) return "digital";
  return "mode " + std::to_string(sensorMode);
}

std::string ParameterValue(const SParameter& parameter) {
  switch (parameter.kind) {
    case SParameter::EKind::Boolean:
      return parameter.boolean ? "true" : "false";
    case SParameter::EKind::Number:
      return CNumberText::Shortest(parameter.number);
    case SParameter::EKind::Text:
      break;
  }
  // A text from the file (a file name, a data string) may hold control characters, as names may.
  return "\"" + CHostText::Escaped(parameter.text) + "\"";
}

std::string Parameters(const SNodeInfo& node) {
  std::string text;
  for (const SParameter& parameter : node.parameters) {
    if (!text.empty()) text += ' ';
    text += CHostText::Escaped(parameter.name) + "=" + ParameterValue(parameter);
  }
  return text;
}

std::string DataFormat(const SNodeInfo& node) {
  const SDataFormat& format = node.dataFormat;
  std::string text = CTreePrinter::DataTypeName(format.dataType) + " " + CNumberText::Shortest(format.minimum) +
                     ".." + CNumberText::Shortest(format.maximum);
  if (!format.unit.empty()) text += " " + CHostText::Escaped(format.unit);
  text += " " + SensorModeName(format.sensorMode);
  if (!format.noValue.empty()) text += " no-value " + CNumberText::Hex(format.noValue.data(), format.noValue.size());
  text += ", " + std::to_string(node.dataLength) + " B";
  return text;
}

// The Type column: the code, and whether the plug-in makes a node of it.
std::string TypeText(const SNodeInfo& node, bool created, bool parentCreated) {
  const std::string code = std::to_string(node.typeCode);
  if (!parentCreated) return code + " (under an unknown type)";
  return created ? code : code + " (unknown to the plug-in)";
}

void AddRows(CTextTable& table, const SNodeInfo& node, std::size_t depth, uint16_t parentType, bool parentCreated) {
  const std::string indent(depth * 2, ' ');
  const bool created = parentCreated && CPluginTypes::Creates(node, parentType);
  const std::string rate = (node.sampleRate > 0.0 || node.isChannel) ? CNumberText::Shortest(node.sampleRate) : "";
  std::string active = node.active ? "yes" : "no";
  if (!node.valid) active += " (invalid)";
  table.AddRow({std::to_string(node.id), indent + KindName(node), TypeText(node, created, parentCreated),
                indent + CHostText::Escaped(node.name), active,
                rate, node.isChannel ? DataFormat(node) : "", node.isChannel ? DirectionName(node.dataDirection) : "",
                node.isChannel && node.busFormat != 0 ? std::to_string(node.busFormat) : "", Parameters(node)});
  for (const SNodeInfo& child : node.children) AddRows(table, child, depth + 1, node.typeCode, created);
}

// JSON output, written by hand: qorhost depends on nothing but the host library.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + '"';
}

// JSON has no NaN or infinity.
std::string JsonNumber(double value) {
  const std::string text = CNumberText::Shortest(value);
  return text.find_first_of("ni") == std::string::npos ? text : "null";
}

class CJsonNode {
 public:
  CJsonNode(std::ostream& out, std::size_t depth) : m_out(out), m_indent(depth * 2, ' ') {}

  // Starts a field; its value follows.
  void Key(const std::string& name) {
    m_out << (m_first ? "{\n" : ",\n") << m_indent << "  " << JsonString(name) << ": ";
    m_first = false;
  }
  void Field(const std::string& name, const std::string& json) {
    Key(name);
    m_out << json;
  }
  void End() { m_out << (m_first ? "{}" : "\n" + m_indent + "}"); }

 private:
  std::ostream& m_out;
  std::string m_indent;
  bool m_first = true;
};

std::string ParametersJson(const SNodeInfo& node) {
  std::string text = "{";
  for (std::size_t i = 0; i < node.parameters.size(); ++i) {
    const SParameter& parameter = node.parameters[i];
    if (i > 0) text += ", ";
    text += JsonString(parameter.name) + ": ";
    text += parameter.kind == SParameter::EKind::Text ? JsonString(parameter.text)
            : parameter.kind == SParameter::EKind::Boolean ? (parameter.boolean ? "true" : "false")
                                                           : JsonNumber(parameter.number);
  }
  return text + "}";
}

std::string DataFormatJson(const SDataFormat& format) {
  return "{\"dataType\": " + std::to_string(format.dataType) + ", \"dataTypeName\": " +
         JsonString(CTreePrinter::DataTypeName(format.dataType)) + ", \"noValue\": " +
         JsonString(CNumberText::Hex(format.noValue.data(), format.noValue.size())) +
         ", \"sensorMode\": " + std::to_string(format.sensorMode) + ", \"minimum\": " + JsonNumber(format.minimum) +
         ", \"maximum\": " + JsonNumber(format.maximum) + ", \"unit\": " + JsonString(format.unit) + "}";
}

void PrintNodeJson(std::ostream& out, const SNodeInfo& node, std::size_t depth, uint16_t parentType,
                   bool parentCreated);

void PrintChildrenJson(std::ostream& out, const std::vector<SNodeInfo>& children, std::size_t depth,
                       uint16_t parentType, bool parentCreated) {
  if (children.empty()) {
    out << "[]";
    return;
  }
  const std::string indent(depth * 2, ' ');
  out << "[\n";
  for (std::size_t i = 0; i < children.size(); ++i) {
    out << indent << "  ";
    PrintNodeJson(out, children[i], depth + 1, parentType, parentCreated);
    out << (i + 1 < children.size() ? ",\n" : "\n");
  }
  out << indent << "]";
}

void PrintNodeJson(std::ostream& out, const SNodeInfo& node, std::size_t depth, uint16_t parentType,
                   bool parentCreated) {
  const bool created = parentCreated && CPluginTypes::Creates(node, parentType);
  CJsonNode json(out, depth);
  json.Field("id", std::to_string(node.id));
  json.Field("kind", JsonString(KindName(node)));
  json.Field("nodeKind", std::to_string(node.nodeKind));
  json.Field("type", std::to_string(node.typeCode));
  // False for a node the plug-in does not create (its type code, or one above it, is unknown).
  json.Field("created", created ? "true" : "false");
  json.Field("name", JsonString(node.name));
  json.Field("active", node.active ? "true" : "false");
  json.Field("valid", node.valid ? "true" : "false");
  json.Field("sampleRate", JsonNumber(node.sampleRate));
  if (node.isChannel) {
    json.Field("dataFormat", DataFormatJson(node.dataFormat));
    json.Field("dataDirection", std::to_string(node.dataDirection));
    json.Field("direction", JsonString(DirectionName(node.dataDirection)));
    json.Field("busFormat", std::to_string(node.busFormat));
    json.Field("dataLength", std::to_string(node.dataLength));
  }
  json.Field("parameters", ParametersJson(node));
  if (!node.isChannel) {
    json.Key("children");
    PrintChildrenJson(out, node.children, depth + 1, node.typeCode, created);
  }
  json.End();
}

}  // namespace

void CTreePrinter::PrintTable(std::ostream& out, const SConfigurationTree& tree) {
  if (tree.systems.empty()) {
    out << tree.path << ": no demo system (qorhost detect " << tree.path << " adds one)\n";
    return;
  }
  CTextTable table({"Id", "Kind", "Type", "Name", "Active", "Rate [1/s]", "Data format", "Direction", "Bus format",
                    "Parameters"});
  table.AlignRight(0);
  table.AlignRight(5);
  for (const SNodeInfo& system : tree.systems) AddRows(table, system, 0, 0, true);
  table.Print(out);
}

void CTreePrinter::PrintJson(std::ostream& out, const SConfigurationTree& tree, const std::string& driverId) {
  out << "{\n  \"file\": " << JsonString(tree.path) << ",\n  \"driver\": " << JsonString(driverId)
      << ",\n  \"systems\": ";
  PrintChildrenJson(out, tree.systems, 1, 0, true);
  out << "\n}\n";
}

std::string CTreePrinter::DataTypeName(uint32_t dataType) {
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
