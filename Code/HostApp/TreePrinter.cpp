/*
 * Prints a configuration tree either as a text table built here or as JSON through CTreeJson. For
 * the table, AddRows walks the tree depth first, so a parent's row stands directly above those of
 * its children, and the small helpers each build the text of one column. Names, units and text
 * values from the configuration pass through CHostText::Escaped before they are printed. The walk
 * carries down whether the plug-in creates the parent, because that decides what the Type column
 * says.
 */
#include "TreePrinter.h"

#include <cstdio>
#include <vector>

#include "HostText.h"
#include "NodeNames.h"
#include "NumberText.h"
#include "PluginTypes.h"
#include "TextTable.h"
#include "TreeJson.h"

namespace {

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
    // The separator goes before every parameter but the first, so a node without parameters leaves
    // its cell empty.
    if (!text.empty()) text += ' ';
    text += CHostText::Escaped(parameter.name) + "=" + ParameterValue(parameter);
  }
  return text;
}

std::string DataFormat(const SNodeInfo& node) {
  const SDataFormat& format = node.dataFormat;
  // Builds a text such as "double -10..10 V", then the sensor mode, the optional no-value bytes in
  // hex and the sample size in bytes.
  std::string text = CTreePrinter::DataTypeName(format.dataType) + " " + CNumberText::Shortest(format.minimum) +
                     ".." + CNumberText::Shortest(format.maximum);
  if (!format.unit.empty()) text += " " + CHostText::Escaped(format.unit);
  text += " " + CNodeNames::SensorModeName(format.sensorMode);
  if (!format.noValue.empty()) text += " no-value " + CNumberText::Hex(format.noValue.data(), format.noValue.size());
  text += ", " + std::to_string(node.dataLength) + " B";
  return text;
}

// The Type column: the code, and whether the plug-in makes a node of it.
std::string TypeText(const SNodeInfo& node, bool created, bool parentCreated) {
  const std::string code = std::to_string(node.typeCode);
  // Checked first: under a parent that is not created the node's own type does not matter, so the
  // remark points to the parent.
  if (!parentCreated) return code + " (under an unknown type)";
  return created ? code : code + " (unknown to the plug-in)";
}

void AddRows(CTextTable& table, const SNodeInfo& node, std::size_t depth, uint16_t parentType, bool parentCreated) {
  const std::string indent(depth * 2, ' ');
  // Once one node is not created, nothing below it is either: the false value passes down, and
  // CPluginTypes::Creates is not even asked for its descendants.
  const bool created = parentCreated && CPluginTypes::Creates(node, parentType);
  // A channel shows its rate even when it is 0; other nodes show one only above 0, so that the
  // column stays blank where a rate has no meaning.
  const std::string rate = (node.sampleRate > 0.0 || node.isChannel) ? CNumberText::Shortest(node.sampleRate) : "";
  std::string active = node.active ? "yes" : "no";
  if (!node.valid) active += " (invalid)";
  // The cells must keep the order of the header in PrintTable; AddRow matches them by position
  // only.
  table.AddRow({std::to_string(node.id), indent + CNodeNames::KindName(node), TypeText(node, created, parentCreated),
                indent + CHostText::Escaped(node.name), active,
                rate, node.isChannel ? DataFormat(node) : "",
                node.isChannel ? CNodeNames::DirectionName(node.dataDirection) : "",
                node.isChannel && node.busFormat != 0 ? std::to_string(node.busFormat) : "", Parameters(node)});
  for (const SNodeInfo& child : node.children) AddRows(table, child, depth + 1, node.typeCode, created);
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
  // Columns count from 0, so 5 is the rate; a column inserted before it shifts this number.
  table.AlignRight(5);
  // A system has no parent node, so the walk starts with type 0 and a parent taken as created.
  for (const SNodeInfo& system : tree.systems) AddRows(table, system, 0, 0, true);
  table.Print(out);
}

void CTreePrinter::PrintJson(std::ostream& out, const SConfigurationTree& tree, const std::string& driverId) {
  CTreeJson::Print(out, tree, driverId);
}

std::string CTreePrinter::DataTypeName(uint32_t dataType) { return CNodeNames::DataTypeName(dataType); }
