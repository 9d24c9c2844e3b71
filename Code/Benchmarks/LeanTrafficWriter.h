// CLeanTrafficWriter: the benchmark's own writer of qorhost's candump and pcapng bytes for one CAN FD
// two-channel traffic channel, as lean as the formats allow: the recorded records taken apart through
// their packed layouts, lines and enhanced packet blocks formatted straight into 1 MiB blocks written
// whole, interface names rendered once, times in integer arithmetic. Its files are compared byte for
// byte with qorhost's. One thread.
#pragma once

#include <string>

#include "SampleRecording.h"

class CLeanTrafficWriter {
 public:
  // wallClockOfStart: the wall-clock time of the recording's start in 100 ns units since 1970, as the
  // run had it. pcapngHead: the section header and interface blocks, written once at the start (they
  // are the same for any number of records). Throws std::runtime_error when a file cannot be written
  // or a record is not one of a CAN FD two-channel channel.
  static void Write(const CSampleRecording& recording, int64_t wallClockOfStart, const std::string& pcapngHead,
                    const std::string& candumpPath, const std::string& pcapngPath);
};
