// CPythonHost: the module's functions, each one call of the host core with the GIL released while the
// plug-in runs: qorhost.new, detect, init, reset, sync, show, acquire, load. Arguments are checked
// as Python's functions check theirs (TypeError, ValueError); the core's failures raise qorhost.Error.
//
// Threads: called with the GIL held; the core runs on the calling thread. One call that loads the
// plug-in at a time per process (the plug-in's callbacks carry no context).
#pragma once

#include <pybind11/pybind11.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PythonRun.h"
#include "QorHost/HostRequest.h"

class CPythonHost {
 public:
  // module: a path, or None for the plug-in built beside the extension module.
  static std::string ModulePath(const pybind11::object& module);

  // Paths: str or os.PathLike, as the binding's caster takes them.
  static void New(const std::filesystem::path& path);
  static void Step(EHardwareStep step, const std::filesystem::path& path, const pybind11::object& progress,
                   const pybind11::object& module);
  static pybind11::dict Show(const std::filesystem::path& path);
  static CPythonRun Acquire(const std::filesystem::path& path, double seconds, bool simulated,
                            const pybind11::object& start, const pybind11::object& writes,
                            const pybind11::object& module);
  static CPythonRun Load(const std::filesystem::path& path);

  // The request of an acquisition: simulated time and its start; raises ValueError for a start
  // without simulated time.
  static SAcquisitionRequest RequestOf(const std::filesystem::path& path, bool simulated, const pybind11::object& start,
                                       const pybind11::object& module);
  // (seconds, channel id, bytes) tuples as the command line's --write ID=HEX@SECONDS.
  static std::vector<SValueWrite> WritesOf(const pybind11::object& writes, double runSeconds);
  // 1 to 8 bytes of a bytes-like object; raises TypeError or ValueError.
  static std::vector<uint8_t> BytesOf(const pybind11::object& data, const char* what);
};
