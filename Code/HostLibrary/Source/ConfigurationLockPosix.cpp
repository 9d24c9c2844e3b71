// One try at a configuration's lock on POSIX systems: flock, which belongs to the open file (not to
// the process, as fcntl locks do), so that two configuration objects of one process exclude each
// other as two processes do, and closing another descriptor of the file does not end the lock.
#ifndef _WIN32

#include <cerrno>
#include <csignal>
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

namespace {

uint32_t ReadPid(int fd) {
  char text[24] = {};
  const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  if (got <= 0) return 0;
  const unsigned long pid = std::strtoul(text, nullptr, 10);
  if (pid == 0 || pid > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) return 0;
  // A holder that locked another user's lock file through a read descriptor could not write its pid
  // there: the pid found is then its dead predecessor's, which is not named.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return 0;
  return static_cast<uint32_t>(pid);
}

// The permission bits a new lock file gets: those of the configuration file (read and write bits
// only), so that whoever may write the file may also take its lock; 0666 less the umask without one.
bool ModeOfFile(const std::string& file, mode_t& mode) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return false;
  mode = status.st_mode & 0666;
  return true;
}

// Opens the lock file, made anew when there is none: for writing where this user may, else for
// reading (a lock file of another user: flock needs no write access). -1, with errno, when neither.
int OpenLockFile(const std::string& native, const std::string& file) {
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  mode_t mode = 0;
  const bool hasMode = ModeOfFile(file, mode);
  for (;;) {
    int fd;
    do {
      fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, hasMode ? mode : 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      // Made here: the bits as they are, whatever the umask took away.
      if (hasMode && ::fchmod(fd, mode) != 0) {
      }
      return fd;
    }
    if (errno != EEXIST) return -1;
    do {
      fd = ::open(native.c_str(), O_RDWR | kFlags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      do {
        fd = ::open(native.c_str(), O_RDONLY | kFlags);
      } while (fd < 0 && errno == EINTR);
    }
    // Removed by its holder between the two opens: made anew.
    if (fd < 0 && errno == ENOENT) continue;
    return fd;
  }
}

// "user root (uid 0)": the owner of the file at native, for a message; empty when there is none.
std::string OwnerOf(const std::string& native) {
  struct stat status {};
  if (::lstat(native.c_str(), &status) != 0) return std::string();
  std::string owner = "uid " + std::to_string(status.st_uid);
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(status.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    owner = std::string(found->pw_name) + " (" + owner + ")";
  }
  return "user " + owner;
}

void WritePid(int fd) {
  const std::string text = std::to_string(::getpid()) + "\n";
  // The pid is for messages only: a lock whose pid cannot be written is still a lock.
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) < 0) {
  }
}

}  // namespace

CConfigurationLock::ETry CConfigurationLock::TryLock(const QorString& path, const QorString& lockFile,
                                                     uint32_t& holderPid, std::string& problem) {
  const std::string native = CTextCodec::ToUtf8(lockFile);
  const std::string file = CTextCodec::ToUtf8(path);
  // The holder removes the lock file before it lets go: a lock won on a file that no longer has the
  // name is no lock, and the name is opened again.
  for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
    const int fd = OpenLockFile(native, file);
    if (fd < 0) {
      const int error = errno;
      problem = std::generic_category().message(error) + " (opening the lock file " + native + ")";
      // One that is there but may not even be read: whose it is, and what may be done.
      const std::string owner = error == EACCES || error == EPERM ? OwnerOf(native) : std::string();
      if (!owner.empty()) problem += "; it belongs to " + owner + " and may be removed when no step runs on " + file;
      return ETry::Failed;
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
      problem = std::generic_category().message(error) + " (locking the lock file " + native + ")";
      return ETry::Failed;
    }
    struct stat locked {};
    struct stat named {};
    if (::fstat(fd, &locked) == 0 && ::stat(native.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
        locked.st_ino == named.st_ino) {
      WritePid(fd);
      m_handle = fd;
      m_lockFile = lockFile;
      return ETry::Locked;
    }
    ::close(fd);
  }
  return ETry::InUse;
}

void CConfigurationLock::Release() {
  if (m_handle == kNoHandle) return;
  // Removed while still locked, so that nobody wins a lock on it that is no lock any more; closing
  // the only descriptor of the open file then ends the flock.
  ::unlink(CTextCodec::ToUtf8(m_lockFile).c_str());
  ::close(static_cast<int>(m_handle));
  m_handle = kNoHandle;
  m_path.clear();
  m_lockFile.clear();
}

#endif
