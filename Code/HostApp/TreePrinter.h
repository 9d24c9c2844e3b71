// CTreePrinter: the systems, modules and channels of a configuration, as a table for people or as
// JSON for programs. Both hold the same facts.
#pragma once

#include <ostream>
#include <string>

#include "NodeInfo.h"

class CTreePrinter {
 public:
  // One row per node, indented by depth: identifier, kind, type, name, active, rate, data format,
  // direction, bus format, parameters.
  static void PrintTable(std::ostream& out, const SConfigurationTree& tree);
  // {"file": ..., "driver": ..., "systems": [node, ...]}, each node with its children.
  static void PrintJson(std::ostream& out, const SConfigurationTree& tree, const std::string& driverId);

  // "double", "uint8", "uint16", or the code.
  static std::string DataTypeName(uint32_t dataType);
};
