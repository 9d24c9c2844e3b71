/*
 * Writes a configuration tree as indented JSON straight to a stream. PrintChildrenJson and
 * PrintNodeJson call each other down the tree, passing along the depth for the indentation, the
 * parent's type code and whether the parent is created. Parameters and data formats are short, so
 * they are built as one-line strings and inserted as finished values.
 */
#include "TreeJson.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "NodeNames.h"
#include "NumberText.h"
#include "PluginTypes.h"

namespace {

// Written by hand: the host side depends on nothing but the host library.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up would be negative and pass the test for control
    // characters. As unsigned it is copied unchanged, so UTF-8 text stays as it is.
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
  // Looks for the letters of "nan" and "inf"; the digits, sign, point and exponent e of a finite
  // number contain neither n nor i.
  return text.find_first_of("ni") == std::string::npos ? text : "null";
}

// Writes one JSON object field by field. The opening brace comes with the first key, at the
// stream's present place, so the caller indents that line itself. End must be called once after
// the last field, as no destructor closes the object. At depth 2 the keys stand after six spaces
// and the closing brace after four.
class CJsonNode {
 public:
  CJsonNode(std::ostream& out, std::size_t depth) : m_out(out), m_indent(depth * 2, ' ') {}

  // Starts a field; its value follows.
  void Key(const std::string& name) {
    m_out << (m_first ? "{\n" : ",\n") << m_indent << "  " << JsonString(name) << ": ";
    m_first = false;
  }
  // The json text goes out unchanged, so the caller must have quoted and escaped it already.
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
    // Each kind other than Text and Boolean is written as a number.
    text += parameter.kind == SParameter::EKind::Text ? JsonString(parameter.text)
            : parameter.kind == SParameter::EKind::Boolean ? (parameter.boolean ? "true" : "false")
                                                           : JsonNumber(parameter.number);
  }
  return text + "}";
}

std::string DataFormatJson(const SDataFormat& format) {
  return "{\"dataType\": " + std::to_string(format.dataType) + ", \"dataTypeName\": " +
         JsonString(CNodeNames::DataTypeName(format.dataType)) + ", \"noValue\": " +
         JsonString(CNumberText::Hex(format.noValue.data(), format.noValue.size())) +
         ", \"sensorMode\": " + std::to_string(format.sensorMode) + ", \"minimum\": " + JsonNumber(format.minimum) +
         ", \"maximum\": " + JsonNumber(format.maximum) + ", \"unit\": " + JsonString(format.unit) + "}";
}

// Declared ahead because the two printing functions call each other.
void PrintNodeJson(std::ostream& out, const SNodeInfo& node, std::size_t depth, uint16_t parentType,
                   bool parentCreated);

void PrintChildrenJson(std::ostream& out, const std::vector<SNodeInfo>& children, std::size_t depth,
                       uint16_t parentType, bool parentCreated) {
  if (children.empty()) {
    out << "[]";
    return;
  }
  // The indentation of the line that holds the array's key: the closing bracket lines up with it,
  // and the elements stand one level deeper.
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
  // Once a node is not created, the && makes everything below it false as well, without asking
  // CPluginTypes about those nodes.
  const bool created = parentCreated && CPluginTypes::Creates(node, parentType);
  CJsonNode json(out, depth);
  json.Field("id", std::to_string(node.id));
  json.Field("kind", JsonString(CNodeNames::KindName(node)));
  json.Field("nodeKind", std::to_string(node.nodeKind));
  json.Field("type", std::to_string(node.typeCode));
  // False for a node the plug-in does not create (its type code, or one above it, is unknown).
  json.Field("created", created ? "true" : "false");
  json.Field("name", JsonString(node.name));
  json.Field("active", node.active ? "true" : "false");
  json.Field("valid", node.valid ? "true" : "false");
  json.Field("sampleRate", JsonNumber(node.sampleRate));
  // Channels get the data fields and no "children" key; other nodes always have that key, with []
  // when they are empty.
  if (node.isChannel) {
    json.Field("dataFormat", DataFormatJson(node.dataFormat));
    json.Field("dataDirection", std::to_string(node.dataDirection));
    json.Field("direction", JsonString(CNodeNames::DirectionName(node.dataDirection)));
    json.Field("busFormat", std::to_string(node.busFormat));
    json.Field("dataLength", std::to_string(node.dataLength));
  }
  json.Field("parameters", ParametersJson(node));
  if (!node.isChannel) {
    json.Key("children");
    // Hands down this node's own result, not parentCreated, so that a break in the chain reaches
    // all descendants.
    PrintChildrenJson(out, node.children, depth + 1, node.typeCode, created);
  }
  json.End();
}

}  // namespace

void CTreeJson::Print(std::ostream& out, const SConfigurationTree& tree, const std::string& driverId) {
  out << "{\n  \"file\": " << JsonString(tree.path) << ",\n  \"driver\": " << JsonString(driverId)
      << ",\n  \"systems\": ";
  // Systems have no node above them, so they start with parent type 0 and a parent that counts as
  // created. Depth 1 matches the two spaces before the keys written by hand here.
  PrintChildrenJson(out, tree.systems, 1, 0, true);
  out << "\n}\n";
}

// Gives the same characters as Print, including the final line feed.
std::string CTreeJson::Text(const SConfigurationTree& tree, const std::string& driverId) {
  std::ostringstream out;
  Print(out, tree, driverId);
  return out.str();
}
