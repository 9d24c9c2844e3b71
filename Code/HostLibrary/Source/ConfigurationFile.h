// CConfigurationFile: reading a configuration file whole, and replacing one atomically. The only
// place where the library differs between Windows and POSIX systems.
#pragma once

#include <string>

#include "RtQorApi/QorTypes.h"

class CConfigurationFile {
 public:
  enum class EReadResult { Read, Missing, Failed };

  // Reads the whole file. Missing when neither it nor its folder exists; Failed, with problem, when
  // it exists but cannot be read (a folder among them).
  static EReadResult Read(const WCHAR* path, std::string& bytes, std::string& problem);

  // Writes bytes to "<path>.tmp" beside the target, flushes it to the disk and renames it over the
  // target, so that the target is either the old file or the new one, never a part. False, with
  // problem, when any step fails: the temporary file is removed (if this call made it) and the
  // target is untouched.
  static bool Replace(const WCHAR* path, const std::string& bytes, std::string& problem);

  // The name of the temporary file of a save to path.
  static const WCHAR* TemporarySuffix() { return QOR_TEXT(".tmp"); }
};
