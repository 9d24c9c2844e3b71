// CConfigurationState: the library's record of a configuration as a whole (what belongs to the file
// rather than to one node).
#pragma once

#include <cstdint>
#include <string>

#include "ConfigurationFile.h"
#include "ConfigurationLock.h"
#include "KeptDocument.h"
#include "TextCodec.h"

class CConfigurationState {
 public:
  CConfigurationState() = default;
  CConfigurationState(const CConfigurationState&) = default;
  CConfigurationState& operator=(const CConfigurationState&) = default;

  // Hands out the next identifier; false when none is left (the 32-bit range is used up).
  bool TakeId(uint32_t& id);
  bool HasIdLeft() const { return m_nextId <= UINT32_MAX; }
  // A node could not be made for want of an identifier: the tree lacks what its maker meant it to
  // hold, so no save writes it until the next load.
  void NoteIdRefused() { idRefused = true; }
  // Identifiers up to highestUsed are taken (by the file just loaded).
  void ReserveIdsUpTo(uint32_t highestUsed) { m_nextId = static_cast<uint64_t>(highestUsed) + 1; }
  // As ReserveIdsUpTo, but never lowers the next identifier: the nodes that hold the ones handed out
  // so far still exist.
  void RaiseIdsAbove(uint32_t highestUsed) {
    if (m_nextId <= highestUsed) ReserveIdsUpTo(highestUsed);
  }

  // Driver identifiers are compared without regard to the case of ASCII letters (they are GUIDs).
  static bool SameDriver(const std::string& a, const std::string& b);

  // The driver and file of the last load or save.
  QorString driverId;
  QorString path;
  // The message of the last failed load or save.
  QorString lastMessage;
  // What the document of the last successful load or save held beside this driver's systems: the
  // other drivers' systems and the top-level fields come from it when a save finds no file on disk.
  // Not set when there was none.
  CKeptDocument document;

  // The file (resolved) and its state as the last load or save left it; a save to that file refuses
  // when it is no longer so. No stamp before the first load or save.
  bool hasStamp = false;
  QorString stampPath;
  SFileStamp stamp;
  // Set when node creation failed for want of an identifier since the last load.
  bool idRefused = false;
  // Held from a load to the next save (or load, or the end of the object); copies hold none.
  CConfigurationLock lock;
  // What the last load found at the lock's name that is no lock ("c.json.lock is not a lock of
  // qorhost"): the file was read without its lock, and its save would be refused. Empty otherwise.
  std::string lockRefusal;

 private:
  // 64-bit so that handing out UINT32_MAX does not wrap to a used identifier.
  uint64_t m_nextId = 1;
};
