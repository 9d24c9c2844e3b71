// A text that stands for a loaded configuration tree: every node's codes, identifier, name, flags,
// rate, class, the packet properties, the plug-in's parameters as each VARIANT type reads them, and
// what the channels made of them at load. Two trees with the same text are the same tree.
#pragma once

#include <string>

#include "Driver/HostContract.h"

class CTreeDump {
 public:
  static std::string Of(const CNode& root);
};
