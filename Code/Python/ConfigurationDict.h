// CConfigurationDict: qorhost.show, the configuration's demo systems as Python objects: the document
// that qorhost show --json prints, key for key.
//
// Threads: with the GIL held.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "NodeInfo.h"

class CConfigurationDict {
 public:
  static pybind11::dict Of(const SConfigurationTree& tree, const std::string& driverId);

 private:
  static pybind11::dict NodeOf(const SNodeInfo& node, uint16_t parentType, bool parentCreated);
  static pybind11::dict DataFormatOf(const SDataFormat& format);
  static pybind11::dict ParametersOf(const SNodeInfo& node);
};
