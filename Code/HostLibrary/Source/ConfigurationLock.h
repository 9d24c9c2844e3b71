// CConfigurationLock: the advisory lock that one configuration holds on its file from Load to Save,
// across processes and across configuration objects of one process: an exclusive lock (flock on
// POSIX, LockFileEx on Windows) on the lock file "<file>.lock" beside the file. A lock file is made
// exclusively and holds the mark "qorhost lock" on its first line and the decimal process id of its
// holder on its second. A file found at the lock's name is taken only when it is a regular file with
// one link that is empty or carries the mark: anything else (somebody's notes.lock, a hard link to
// another file, a FIFO) is no lock, is refused with its name and is never written or removed. The
// holder removes the lock file before it lets the lock go, and only when the name still leads to the
// file it holds; a waiter that then wins the lock on the removed file finds that the name no longer
// leads to it and opens the name again. A lock file left by a killed holder is locked by nobody and
// taken over. The lock file is reached through the folder of its resolved file (CResolvedPath), so a
// link swapped in at the lock's name or in the folder's path is never followed.
// On POSIX systems a lock file is made with the permission bits of its configuration file, so that
// whoever may write the one may lock the other, and one that this user may not write (left by
// another user) is locked through a descriptor opened for reading.
//
// One object belongs to one configuration and is used from one thread at a time; different objects
// may be used on different threads (the lock itself is the operating system's).
#pragma once

#include <cstdint>
#include <string>

#include "ResolvedPath.h"
#include "TextCodec.h"

class CConfigurationLock {
 public:
  enum class EResult {
    Locked,       // held now
    InUse,        // another holder kept it for the whole wait; holderPid is its process (0 if unknown)
    Unavailable,  // the lock file cannot be made or opened (problem says why)
    NotALock,     // something else stands at the lock's name (problem: "c.json.lock is not a lock of qorhost")
  };

  // The first line of every lock file.
  static constexpr const char* kMark = "qorhost lock";

  CConfigurationLock() = default;
  // A copy of a configuration does not share its lock: copies start without one.
  CConfigurationLock(const CConfigurationLock&) : CConfigurationLock() {}
  CConfigurationLock& operator=(const CConfigurationLock& other) {
    if (this != &other) Release();
    return *this;
  }
  ~CConfigurationLock() { Release(); }

  // Locks the lock file of the resolved file, waiting up to waitMilliseconds for another
  // holder (the library's clock and CThreadTool::Sleep pace the wait, so the test seams drive it).
  // Ends a lock this object held on another file first; a lock on the same file is kept.
  EResult Acquire(const CResolvedPath& file, uint32_t waitMilliseconds, uint32_t& holderPid, std::string& problem);
  void Release();

  bool IsHeldFor(const QorString& path) const { return m_handle != kNoHandle && m_path == path; }

  // How long Load and Save wait for a lock that another program holds, in milliseconds.
  static constexpr uint32_t kDefaultWaitMilliseconds = 10000;
  // The pause between two tries during a wait.
  static constexpr uint32_t kRetryMilliseconds = 50;

  // The lock file's name for a file's name: "<name>.lock", the name cut short where it would not fit.
  static QorString LockFileOf(const QorString& name);
  // True when the first bytes of a file are those of a lock file: none, or the mark's line.
  static bool HoldsMark(const std::string& start);
  // "<mark>\n<pid>\n" of this process.
  static std::string Contents(uint32_t pid);
  // The holder's pid from a lock file's first bytes; 0 when none is there.
  static uint32_t PidIn(const std::string& start);
  // "c.json.lock is not a lock of qorhost".
  static std::string NotALockText(const QorString& lockFile);

 private:
  enum class ETry { Locked, InUse, Failed, NotALock };
  // One try without waiting at the lock file of file; on InUse, holderPid from the lock file.
  ETry TryLock(const CResolvedPath& file, uint32_t& holderPid, std::string& problem);

  // A file descriptor on POSIX, a HANDLE on Windows, as an integer wide enough for both.
  static constexpr intptr_t kNoHandle = -1;
  intptr_t m_handle = kNoHandle;
  QorString m_path;
  QorString m_lockFile;
  // POSIX: the lock file's folder, kept open while the lock is held, and its name in it.
  intptr_t m_folder = kNoHandle;
  QorString m_lockName;
  // Tries at a lock file that was removed and made anew between its opening and its locking.
  static constexpr int kReopenAttempts = 8;
};
