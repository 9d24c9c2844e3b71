// CPluginTypes: which type codes the demo plug-in's factories create a node for. The host library
// keeps a node of any code in the file, but the plug-in skips one it does not know, with everything
// below it: such a node delivers nothing. qorhost show marks them.
#pragma once

#include <cstdint>

#include "NodeInfo.h"

class CPluginTypes {
 public:
  // Whether the plug-in creates node, a child of a node of parentType (0 for a system).
  static bool Creates(const SNodeInfo& node, uint16_t parentType);
};
