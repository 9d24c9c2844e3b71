// CConfigurationProbe: whether a file is a configuration, which no output may replace. A
// configuration is a JSON object with a top-level "format" member, wherever in the object that member
// stands; the file is scanned as JSON (strings, escapes and nesting followed, so that a "format" inside
// a string or a nested object does not count), one block at a time, up to the largest configuration
// that a load reads. A larger file, or one that does not begin as a JSON object, is no configuration.
//
// Stateless; reads the file each time it is asked. Only a regular file is read (a FIFO would wait for
// its writer).
#pragma once

#include <cstdint>
#include <string>

class CConfigurationProbe {
 public:
  // path: UTF-8.
  static bool IsConfiguration(const std::string& path);
  // The same for the bytes of a file, given whole.
  static bool HoldsTopLevelFormat(const std::string& bytes);
};
