// CTreeJson: the systems, modules and channels of a configuration as JSON for programs, as show --json
// prints it: {"file": ..., "driver": ..., "systems": [node, ...]}, each node with its children.
// Stateless: any thread.
#pragma once

#include <ostream>
#include <string>

#include "NodeInfo.h"

class CTreeJson {
 public:
  static void Print(std::ostream& out, const SConfigurationTree& tree, const std::string& driverId);
  static std::string Text(const SConfigurationTree& tree, const std::string& driverId);
};
