// What CFileReplacement keeps between its calls, and what its shared part (FileReplacement.cpp) and
// its system's part (FileReplacementPosix.cpp, FileReplacementWindows.cpp) ask of each other.
// Used by the thread that uses its object.
#pragma once

#include <cstdint>
#include <string>

#include "ConfigurationLock.h"
#include "RtQorApi/FileReplacement.h"
#include "TextCodec.h"

struct CFileReplacement::SState {
  // A file descriptor on POSIX, a HANDLE on Windows, as an integer wide enough for both.
  static constexpr intptr_t kNoHandle = -1;

  QorString target;     // links followed
  QorString temporary;  // empty while in place or closed
  intptr_t handle = kNoHandle;
  bool inPlace = false;
  uint64_t written = 0;
  uint32_t holderPid = 0;
  QorString message;
  CConfigurationLock lock;

  // Keeps why for GetLastMessage; returns code.
  HRESULT Fail(HRESULT code, const std::string& why) {
    message = CTextCodec::FromUtf8(why);
    return code;
  }
};

namespace QorInternal {

// How many names Open tries for its temporary file before it gives up.
constexpr uint32_t kReplacementAttempts = 64;

// The attempt-th temporary name of a replacement of target: "<target>.save-<12 hex digits>.tmp",
// the digits from RandomNameBits (or the attempt number while the fixed-names test seam is on).
QorString TemporaryNameOf(const QorString& target, uint32_t attempt);
// 48 bits from the system's random source, so that nobody foresees a temporary name.
uint64_t RandomNameBits();

}  // namespace QorInternal
