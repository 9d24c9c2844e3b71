// What CFileReplacement keeps between its calls, and what its shared part (FileReplacement.cpp) and
// its system's part (FileReplacementPosix.cpp, FileReplacementWindows.cpp) ask of each other.
// Used by the thread that uses its object.
#pragma once

#include <cstdint>
#include <string>

#include "ConfigurationLock.h"
#include "ResolvedPath.h"
#include "RtQorApi/FileReplacement.h"
#include "TextCodec.h"

struct CFileReplacement::SState {
  // A file descriptor on POSIX, a HANDLE on Windows, as an integer wide enough for both.
  static constexpr intptr_t kNoHandle = -1;

  QorString target;     // links followed
  QorString temporary;  // the temporary file's name in the target's folder; empty while in place or closed
  CResolvedPath resolved;
  SNodeStatus checked;  // what stood at the target's name when it was opened
  SNodeStatus committed;  // the file renamed over the target by the last Commit, as it was closed (POSIX)
  intptr_t handle = kNoHandle;
  bool inPlace = false;
  bool scratch = false;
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

// The attempt-th temporary name of a replacement of the file name (without its folder):
// "<name>.save-<12 hex digits>.tmp", the digits from RandomNameBits (or the attempt number while the
// fixed-names test seam is on). A name too long for that keeps as much of its start as fits the
// system's limit of a name.
QorString TemporaryNameOf(const QorString& name, uint32_t attempt);
// name followed by suffix (ASCII), the name cut short where both would pass the system's limit of a
// name (255 bytes, or UTF-16 units on Windows): "<name>.lock" for names of any length.
QorString NameWithSuffix(const QorString& name, const std::string& suffix);
// Why Open refuses path before it resolves it (Windows: a reserved device name, which the system
// opens in every folder); empty when it does not.
std::string RefusalBeforeResolution(const QorString& path, uint32_t options);
// Makes a folder at the resolved name (which stands free); false, with why, when the system refuses.
bool MakeFolderIn(const CResolvedPath& at, std::string& why);
// 48 bits from the system's random source, so that nobody foresees a temporary name.
uint64_t RandomNameBits();

}  // namespace QorInternal
