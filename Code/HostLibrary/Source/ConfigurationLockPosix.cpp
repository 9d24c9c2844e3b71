// One try at a configuration's lock on POSIX systems: flock, which belongs to the open file (not to
// the process, as fcntl locks do), so that two configuration objects of one process exclude each
// other as two processes do, and closing another descriptor of the file does not end the lock.
#ifndef _WIN32

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ConfigurationLock.h"
#include "FileReplacementState.h"

namespace {

std::string SystemMessage(int code) { return std::generic_category().message(code); }

// The first bytes of an open lock file, enough for its mark and a pid.
std::string StartOf(int fd) {
  char text[64] = {};
  const ssize_t got = ::pread(fd, text, sizeof text, 0);
  return got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
}

uint32_t ReadPid(int fd) {
  const uint32_t pid = CConfigurationLock::PidIn(StartOf(fd));
  if (pid == 0 || pid > static_cast<uint32_t>(std::numeric_limits<pid_t>::max())) return 0;
  // A holder that locked another user's lock file through a read descriptor could not write its pid
  // there: the pid found is then its dead predecessor's, which is not named.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return 0;
  return pid;
}

// "user root (uid 0)": the owner of a file, for a message.
std::string OwnerName(uid_t uid) {
  std::string owner = "uid " + std::to_string(uid);
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    owner = std::string(found->pw_name) + " (" + owner + ")";
  }
  return "user " + owner;
}

void WritePid(int fd) {
  const std::string text = CConfigurationLock::Contents(static_cast<uint32_t>(::getpid()));
  // The pid is for messages only: a lock whose pid cannot be written is still a lock.
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) < 0) {
  }
}

bool IsLockFile(const struct stat& status) { return S_ISREG(status.st_mode) && status.st_nlink == 1; }

bool SameNode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

enum class EOpen { Opened, Gone, NotALock, Failed };

// Opens the lock file that stands at name: for writing where this user may, else for reading (a lock
// file of another user: flock needs no write access). Only a regular file with one link that is
// empty or carries the mark is opened; the file opened is the one looked at.
EOpen OpenExisting(int folder, const std::string& name, int& fd) {
  struct stat seen {};
  if (::fstatat(folder, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? EOpen::Gone : EOpen::Failed;
  if (S_ISDIR(seen.st_mode)) {
    errno = EISDIR;
    return EOpen::Failed;
  }
  if (!IsLockFile(seen)) return EOpen::NotALock;
  do {
    fd = ::openat(folder, name.c_str(), O_RDWR | kFlags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    do {
      fd = ::openat(folder, name.c_str(), O_RDONLY | kFlags);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) {
    if (errno == ENOENT) return EOpen::Gone;
    // A link put there since the look.
    if (errno == ELOOP) return EOpen::NotALock;
    return EOpen::Failed;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !SameNode(opened, seen)) {
    ::close(fd);
    fd = -1;
    return EOpen::Gone;
  }
  if (!IsLockFile(opened) || !CConfigurationLock::HoldsMark(StartOf(fd))) {
    ::close(fd);
    fd = -1;
    return EOpen::NotALock;
  }
  return EOpen::Opened;
}

// Removes the lock file at name when it is still the file held through fd. POSIX has no removal of
// a name on the condition that it leads to a given file: the name is first moved, without replacing
// anything, to a name of 48 random bits that nobody else uses, what was moved is compared with the
// file held, and it is removed only when it is that file; anything else is moved back. Where the file
// system cannot move without replacing (or the name aside is taken), the name is compared and then
// removed, which leaves the moment between the two.
void RemoveIfHeld(int folder, const std::string& name, int fd) {
  struct stat held {};
  if (::fstat(fd, &held) != 0) return;
  const std::string aside = CTextCodec::ToUtf8(QorInternal::TemporaryNameOf(CTextCodec::FromUtf8(name), 0));
  if (::renameat2(folder, name.c_str(), folder, aside.c_str(), RENAME_NOREPLACE) == 0) {
    struct stat moved {};
    if (::fstatat(folder, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && SameNode(held, moved)) {
      ::unlinkat(folder, aside.c_str(), 0);
    } else if (::renameat2(folder, aside.c_str(), folder, name.c_str(), RENAME_NOREPLACE) != 0) {
      // Something new stands at the name already: what was moved keeps the name it has, a temporary
      // name of the lock that the next commit of the file beside it does not remove (it is no
      // temporary name of that file).
    }
    return;
  }
  if (errno == ENOENT) return;
  struct stat named {};
  if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameNode(held, named)) {
    ::unlinkat(folder, name.c_str(), 0);
  }
}

}  // namespace

CConfigurationLock::ETry CConfigurationLock::TryLock(const CResolvedPath& file, uint32_t& holderPid,
                                                     std::string& problem) {
  const int folder = static_cast<int>(file.Folder());
  const QorString lockName = LockFileOf(file.Name());
  const std::string name = CTextCodec::ToUtf8(lockName);
  const QorString lockFile = file.TextOf(lockName);
  const std::string shown = CTextCodec::ToUtf8(lockFile);
  // The permission bits a new lock file gets: those of the file (read and write bits only), so that
  // whoever may write the file may also take its lock; 0666 less the umask without one.
  const bool hasMode = file.Status().Exists();
  const mode_t mode = hasMode ? static_cast<mode_t>(file.Status().mode & 0666) : 0666;
  // The holder removes the lock file before it lets go: a lock won on a file that no longer has the
  // name is no lock, and the name is opened again.
  for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
    int fd;
    do {
      fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      // Made here: the bits as they are, whatever the umask took away.
      if (hasMode && ::fchmod(fd, mode) != 0) {
      }
    } else if (errno != EEXIST) {
      problem = SystemMessage(errno) + " (opening the lock file " + shown + ")";
      return ETry::Failed;
    } else {
      const EOpen opened = OpenExisting(folder, name, fd);
      if (opened == EOpen::Gone) continue;
      if (opened == EOpen::NotALock) {
        problem = NotALockText(lockFile);
        return ETry::NotALock;
      }
      if (opened == EOpen::Failed) {
        const int error = errno;
        problem = SystemMessage(error) + " (opening the lock file " + shown + ")";
        // One that is there but may not even be read: whose it is, and what may be done.
        struct stat status {};
        if ((error == EACCES || error == EPERM) && ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
          problem += "; it belongs to " + OwnerName(status.st_uid) + " and may be removed when no step runs on " +
                     CTextCodec::ToUtf8(file.Text());
        }
        return ETry::Failed;
      }
    }
    int result;
    do {
      result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      const int error = errno;
      if (error == EWOULDBLOCK) holderPid = ReadPid(fd);
      ::close(fd);
      if (error == EWOULDBLOCK) return ETry::InUse;
      problem = SystemMessage(error) + " (locking the lock file " + shown + ")";
      return ETry::Failed;
    }
    struct stat locked {};
    struct stat named {};
    if (::fstat(fd, &locked) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameNode(locked, named)) {
      const int kept = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
      if (kept < 0) {
        problem = SystemMessage(errno) + " (keeping the folder of the lock file " + shown + ")";
        ::close(fd);
        return ETry::Failed;
      }
      WritePid(fd);
      m_handle = fd;
      m_folder = kept;
      m_lockName = lockName;
      m_lockFile = lockFile;
      return ETry::Locked;
    }
    ::close(fd);
  }
  return ETry::InUse;
}

void CConfigurationLock::Release() {
  if (m_handle == kNoHandle) return;
  const int fd = static_cast<int>(m_handle);
  const int folder = static_cast<int>(m_folder);
  const std::string name = CTextCodec::ToUtf8(m_lockName);
  // Removed while still locked, so that nobody wins a lock on it that is no lock any more, and only
  // when the name still leads to the file held; closing the only descriptor of the open file then
  // ends the flock.
  RemoveIfHeld(folder, name, fd);
  ::close(fd);
  ::close(folder);
  m_handle = kNoHandle;
  m_folder = kNoHandle;
  m_path.clear();
  m_lockFile.clear();
  m_lockName.clear();
}

#endif
