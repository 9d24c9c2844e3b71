// The file operations of a configuration file on POSIX systems.
#ifndef _WIN32

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ConfigurationFile.h"
#include "RtQorApi/FileReplacement.h"

namespace {

std::string SystemMessage(int code) { return std::generic_category().message(code); }

// Closes the descriptor when it goes out of scope.
class CDescriptor {
 public:
  // Takes over the descriptor: from here on nobody else may close it. A negative one is held but
  // never closed by the destructor.
  explicit CDescriptor(int fd) : m_fd(fd) {}
  CDescriptor(const CDescriptor&) = delete;
  CDescriptor& operator=(const CDescriptor&) = delete;
  ~CDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int Get() const { return m_fd; }
  // Closes now; the error of close (a delayed write error on some file systems) as errno.
  bool Close() {
    // Cleared before the close, so that the destructor does not close the same number again, which
    // the system may have given to another file by then.
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0;
  }

 private:
  int m_fd;
};

// Read and Replace both take the time through here, so their stamps compare in one unit: 2 s and 5
// ns give 2000000005.
int64_t ModifiedOf(const struct stat& status) {
  return static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

namespace {

CConfigurationFile::EReadResult ReadOpen(int fd, std::string& bytes, SFileStamp& stamp, std::string& problem);

}  // namespace

CConfigurationFile::EReadResult CConfigurationFile::Read(const CResolvedPath& resolved, std::string& bytes,
                                                         SFileStamp& stamp, std::string& problem) {
  bytes.clear();
  stamp = SFileStamp{};
  // The name is looked at again: a holder of the lock may have renamed a new file over it while this
  // one waited. What is opened is checked through its own descriptor below.
  const std::string name = CTextCodec::ToUtf8(resolved.Name());
  // Without blocking: opening a FIFO would wait for a writer, for ever if none comes.
  const int fd = ::openat(static_cast<int>(resolved.Folder()), name.c_str(),
                          O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (resolved.KernelFollows() ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return EReadResult::Missing;
    problem = error == ELOOP ? "it was replaced by a symbolic link after it was looked at" : SystemMessage(error);
    return EReadResult::Failed;
  }
  return ReadOpen(fd, bytes, stamp, problem);
}

namespace {

CConfigurationFile::EReadResult ReadOpen(int fd, std::string& bytes, SFileStamp& stamp, std::string& problem) {
  using EReadResult = CConfigurationFile::EReadResult;
  const auto MaxBytes = CConfigurationFile::MaxBytes;
  const auto MaxBytesText = CConfigurationFile::MaxBytesText;
  const auto Hash = CConfigurationFile::Hash;
  CDescriptor file(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    problem = SystemMessage(errno);
    return EReadResult::Failed;
  }
  if (!S_ISREG(status.st_mode)) {
    problem = KindOf(status.st_mode) + ", not a regular file";
    return EReadResult::Failed;
  }
  if (static_cast<uint64_t>(status.st_size) > MaxBytes()) {
    problem = "larger than " + MaxBytesText() + " (" + std::to_string(status.st_size) + " bytes)";
    return EReadResult::Failed;
  }
  bytes.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = SystemMessage(errno);
      bytes.clear();
      return EReadResult::Failed;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    // The file grows while it is read.
    if (bytes.size() > MaxBytes()) {
      problem = "larger than " + MaxBytesText();
      bytes.clear();
      return EReadResult::Failed;
    }
  }
  // The time after the read: a writer that was still at work changed it.
  if (::fstat(fd, &status) != 0) {
    problem = SystemMessage(errno);
    bytes.clear();
    return EReadResult::Failed;
  }
  stamp.exists = true;
  stamp.size = bytes.size();
  stamp.modified = ModifiedOf(status);
  stamp.hash = Hash(bytes);
  return EReadResult::Read;
}

}  // namespace

bool CConfigurationFile::IsReadOnly(const CResolvedPath& file) {
  const SNodeStatus& status = file.Status();
  if (!status.Exists()) return false;
  if ((status.mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  // Asked of the name in the folder resolved, not of the path again.
  const int follow = file.KernelFollows() ? 0 : AT_SYMLINK_NOFOLLOW;
  return ::faccessat(static_cast<int>(file.Folder()), CTextCodec::ToUtf8(file.Name()).c_str(), W_OK, follow) != 0 &&
         (errno == EACCES || errno == EROFS || errno == EPERM);
}

bool CConfigurationFile::IsFolderReadOnly(const CResolvedPath& file) {
  return ::faccessat(static_cast<int>(file.Folder()), ".", W_OK | X_OK, 0) != 0 &&
         (errno == EACCES || errno == EROFS || errno == EPERM);
}

#endif
