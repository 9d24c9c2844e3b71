// CLeanCsvWriter: the benchmark's own writer of qorhost's CSV bytes, as lean as the format allows:
// the recorded samples formatted with std::to_chars into 1 MiB blocks written whole, the time column
// in integer arithmetic (100 ns ticks: seven fraction digits), each channel's ",id,name," rendered
// once. It is the reference that qorhost's writer is measured against, and its file is compared byte
// for byte with qorhost's. One thread.
#pragma once

#include <string>

#include "SampleRecording.h"

class CLeanCsvWriter {
 public:
  // Throws std::runtime_error when the file cannot be written.
  static void Write(const CSampleRecording& recording, const std::string& path);
};
