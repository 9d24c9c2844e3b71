// CPythonError: qorhost.Error, the module's exception for every failure of the host core. Its text is
// the message that the command line prints for the same failure, its .code the exit code that
// qorhost ends with. Wrong arguments raise Python's TypeError and ValueError instead.
//
// Threads: with the GIL held.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "QorHost/HostResult.h"

class CPythonError {
 public:
  // Defines qorhost.Error in the module.
  static void Register(pybind11::module_& module);
  // Raises qorhost.Error unless the result is a success.
  static void Check(const SHostResult& result);
  [[noreturn]] static void Raise(int code, const std::string& message);
  // Raises ValueError (as pybind11::value_error does, for wrong arguments).
  [[noreturn]] static void RaiseValue(const std::string& message);
};
