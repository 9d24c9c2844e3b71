// CPythonHost: the module's functions, each one call of the host core with the GIL released while the
// plug-in runs: qorhost.new, detect, init, reset, sync, show, acquire, load. Arguments are checked
// at this boundary as Python's functions check theirs: TypeError for a wrong type (bool is no
// number), ValueError for a wrong value, named and with the range it must lie in; the core's
// failures raise qorhost.Error.
//
// Threads: called with the GIL held; the core runs on the calling thread. One call that loads the
// plug-in at a time per process (CPythonProcess).
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "PythonRun.h"
#include "QorHost/HostRequest.h"

// A channel of a configuration, as a write needs it.
struct SWritableChannel {
  std::string name;
  bool output = false;
};
using SChannelsById = std::map<uint32_t, SWritableChannel>;

class CPythonHost {
 public:
  // module: a path, or None for the plug-in built beside the extension module.
  static std::string ModulePath(const pybind11::object& module);

  // Paths: str or os.PathLike, as the binding's caster takes them.
  static void New(const std::filesystem::path& path);
  static void Step(EHardwareStep step, const std::filesystem::path& path, const pybind11::object& progress,
                   const pybind11::object& module);
  static pybind11::dict Show(const std::filesystem::path& path);
  static CPythonRun Acquire(const std::filesystem::path& path, const pybind11::object& seconds, bool simulated,
                            const pybind11::object& start, const pybind11::object& writes,
                            const pybind11::object& module);
  static CPythonRun Load(const std::filesystem::path& path);

  // The request of an acquisition: simulated time and its start. Raises ValueError for a start
  // without simulated time or out of the tick range, qorhost.Error for a configuration without a
  // demo system. channels: the configuration's channels (empty when it cannot be read: the core
  // then says why).
  static SAcquisitionRequest RequestOf(const std::filesystem::path& path, bool simulated, const pybind11::object& start,
                                       const pybind11::object& module, SChannelsById& channels);
  // seconds of a run or an advance: a number (not bool), finite, more than 0 (or 0 too with
  // zeroToo), and with the run's start within the tick range; what names it in messages.
  static double SecondsOf(const pybind11::object& seconds, const char* what, bool zeroToo, double startTicks);
  // A channel identifier: an int (not bool) from 0 to 2^32 - 1.
  static uint32_t ChannelIdOf(const pybind11::object& id, const char* what);
  // The channel that a write goes to: raises ValueError for one the configuration does not hold or
  // an input channel, naming it. channels empty: not checked.
  static void CheckWritable(const SChannelsById& channels, uint32_t id, const std::string& what,
                            const std::string& configuration);
  // (seconds, channel id, bytes) tuples as the command line's --write ID=HEX@SECONDS.
  static std::vector<SValueWrite> WritesOf(const pybind11::object& writes, double runSeconds,
                                           const SChannelsById& channels, const std::string& configuration);
  // 1 to 8 bytes of a bytes-like object; raises TypeError or ValueError.
  static std::vector<uint8_t> BytesOf(const pybind11::object& data, const char* what);
};
