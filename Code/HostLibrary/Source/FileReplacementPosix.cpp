// CFileReplacement on POSIX systems.
#ifndef _WIN32

#include <cerrno>
#include <new>
#include <string>
#include <system_error>

#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ConfigurationFile.h"
#include "FileReplacementState.h"

namespace {

std::string SystemMessage(int code) { return std::generic_category().message(code); }

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int Descriptor(intptr_t handle) { return static_cast<int>(handle); }

// Flushes the folder's entry for a renamed file; a file system that cannot flush folders (EINVAL)
// has nothing to flush.
bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
  const int error = errno;
  ::close(fd);
  errno = error;
  return synced;
}

// Removes what earlier replacements of target left when they were killed before their rename.
// unlink removes a link, never what it points to.
void RemoveLeftovers(const std::string& target) {
  const std::string folder = FolderOf(target);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const QorString name = CTextCodec::FromUtf8(NameOf(target));
  while (const dirent* entry = ::readdir(dir)) {
    if (CFileReplacement::IsTemporaryNameOf(CTextCodec::FromUtf8(entry->d_name).c_str(), name.c_str())) {
      ::unlink((folder + "/" + entry->d_name).c_str());
    }
  }
  ::closedir(dir);
}

// Opens a FIFO, a device or a terminal for writing without waiting: a FIFO without a reader is
// ENXIO at once instead of an open that blocks until one comes.
int OpenInPlace(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fd;
  // Writes wait for the reader from here on, as writes to a file do.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Gives the temporary file what the target had: its owner, where this user may give a file away
// (the superuser), and always its permission bits.
bool TakeOwnerAndMode(int fd, const struct stat& old) {
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    }
  }
  return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// Symbolic links followed before a path counts as a loop (Linux's own limit).
constexpr int kMaxLinks = 40;

// The rule of the kernel's protected_symlinks, for the links that Resolve follows by hand (and so past
// the kernel): a link in a sticky folder that others may write (/tmp) is followed only when it belongs
// to this user or to the folder's owner. Otherwise anybody could plant one at a name that another
// user, root say, is about to write, and have that user replace a file of the link's choosing.
bool FollowsForeignLink(const std::string& path, std::string& why) {
  std::string current = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat link {};
    if (::lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
    const std::string folder = FolderOf(current);
    struct stat shared {};
    if (::stat(folder.c_str(), &shared) == 0 && (shared.st_mode & S_ISVTX) != 0 && (shared.st_mode & S_IWOTH) != 0 &&
        link.st_uid != shared.st_uid && link.st_uid != ::geteuid()) {
      why = "it is a symbolic link of another user (uid " + std::to_string(link.st_uid) + ") in the shared folder " +
            folder + ", which is not followed";
      return true;
    }
    std::string target(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(current.c_str(), &target[0], target.size());
    if (length < 0) return false;
    target.resize(static_cast<std::size_t>(length));
    current = (target.empty() || target[0] == '/') ? target : folder + "/" + target;
  }
  return false;
}

}  // namespace

uint64_t QorInternal::RandomNameBits() {
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) == static_cast<ssize_t>(sizeof bits)) return bits;
  // Without a random source the names are still created exclusively; they differ by time and process.
  static uint64_t counter = 0;
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return (static_cast<uint64_t>(::getpid()) << 32) ^ static_cast<uint64_t>(now.tv_nsec) ^
         (static_cast<uint64_t>(now.tv_sec) << 20) ^ ++counter;
}

HRESULT CFileReplacement::Open(const WCHAR* path, uint32_t options) {
  Abandon();
  SState& s = *m_state;
  s.message.clear();
  s.written = 0;
  s.holderPid = 0;
  if (path == nullptr || *path == 0) return s.Fail(E_INVALIDARG, "no file name");
  try {
    // What the path leads to, as the system follows it: a FIFO or a device is opened through the
    // path as given (links of /proc, such as /dev/stdout, name no path that could be followed here).
    const std::string given = CTextCodec::ToUtf8(path);
    std::string problem;
    if (FollowsForeignLink(given, problem)) return s.Fail(QOR_E_LINK_REFUSED, problem);
    struct stat old {};
    bool exists = ::stat(given.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return s.Fail(QOR_E_FILE, "it is a folder, not a file");
    if (exists && !S_ISREG(old.st_mode)) {
      s.target = CTextCodec::Copy(path);
      const int fd = OpenInPlace(given);
      if (fd < 0 && errno == ENXIO && S_ISFIFO(old.st_mode)) return s.Fail(QOR_E_NO_READER, "no program reads the FIFO");
      if (fd < 0) return s.Fail(QOR_E_FILE, SystemMessage(errno) + " (opening it for writing)");
      s.handle = fd;
      s.inPlace = true;
      return S_OK;
    }
    if (!CConfigurationFile::Resolve(path, s.target, problem)) return s.Fail(QOR_E_FILE, problem);
    const std::string target = CTextCodec::ToUtf8(s.target);
    exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return s.Fail(QOR_E_FILE, "it is not a regular file");
    struct stat folder {};
    if (::stat(FolderOf(target).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
      return s.Fail(QOR_E_FILE, "the folder " + FolderOf(target) + " does not exist");
    }
    if (exists && CConfigurationFile::IsReadOnly(s.target)) return s.Fail(QOR_E_READ_ONLY, "it is read-only");
    if ((options & kLockTarget) != 0) {
      const CConfigurationLock::EResult locked = s.lock.Acquire(s.target, 0, s.holderPid, problem);
      if (locked == CConfigurationLock::EResult::InUse) {
        return s.Fail(QOR_E_IN_USE, "it is being written by another program");
      }
      if (locked == CConfigurationLock::EResult::Unavailable) return s.Fail(QOR_E_FILE, problem);
    }
    const mode_t mode = exists ? (old.st_mode & 07777) : 0666;
    std::string temporary;
    int fd = -1;
    for (uint32_t attempt = 0; attempt < QorInternal::kReplacementAttempts && fd < 0; ++attempt) {
      temporary = CTextCodec::ToUtf8(QorInternal::TemporaryNameOf(s.target, attempt));
      // O_EXCL also refuses a symbolic link at the name, dangling or not.
      fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd < 0 && errno != EEXIST) {
        const std::string why = SystemMessage(errno) + " (creating the temporary file " + temporary + ")";
        s.lock.Release();
        return s.Fail(QOR_E_FILE, why);
      }
    }
    if (fd < 0) {
      s.lock.Release();
      return s.Fail(QOR_E_FILE, "every name tried for the temporary file is taken (the last " + temporary + ")");
    }
    s.handle = fd;
    s.temporary = CTextCodec::FromUtf8(temporary);
    if (exists && !TakeOwnerAndMode(fd, old)) {
      const std::string why = SystemMessage(errno) + " (setting the permissions of the temporary file " + temporary + ")";
      Abandon();
      return s.Fail(QOR_E_FILE, why);
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    Abandon();
    return E_OUTOFMEMORY;
  }
}

HRESULT CFileReplacement::Write(const void* bytes, uint32_t count) {
  SState& s = *m_state;
  if (!IsOpen()) return E_FAIL;
  const char* next = static_cast<const char*>(bytes);
  uint32_t rest = count;
  while (rest > 0) {
    const ssize_t put = ::write(Descriptor(s.handle), next, rest);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      const int error = put == 0 ? EIO : errno;
      return s.Fail(QOR_E_FILE, SystemMessage(error) + (s.inPlace ? std::string(" (writing)")
                                               : " (writing the temporary file " + CTextCodec::ToUtf8(s.temporary) + ")"));
    }
    s.written += static_cast<uint64_t>(put);
    next += put;
    rest -= static_cast<uint32_t>(put);
  }
  return S_OK;
}

HRESULT CFileReplacement::ReadBack(uint64_t offset, void* buffer, uint32_t count, uint32_t* got) {
  SState& s = *m_state;
  if (!IsOpen() || s.inPlace || got == nullptr) return E_FAIL;
  for (;;) {
    const ssize_t read = ::pread(Descriptor(s.handle), buffer, count, static_cast<off_t>(offset));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return s.Fail(QOR_E_FILE, SystemMessage(errno) + " (reading the temporary file back)");
    *got = static_cast<uint32_t>(read);
    return S_OK;
  }
}

HRESULT CFileReplacement::Cut(uint64_t size) {
  SState& s = *m_state;
  if (!IsOpen() || s.inPlace) return E_FAIL;
  if (::ftruncate(Descriptor(s.handle), static_cast<off_t>(size)) != 0 ||
      ::lseek(Descriptor(s.handle), static_cast<off_t>(size), SEEK_SET) < 0) {
    return s.Fail(QOR_E_FILE, SystemMessage(errno) + " (cutting the temporary file)");
  }
  return S_OK;
}

HRESULT CFileReplacement::Commit() {
  SState& s = *m_state;
  if (!IsOpen()) return E_FAIL;
  const int fd = Descriptor(s.handle);
  s.handle = SState::kNoHandle;
  if (s.inPlace) {
    // A FIFO or a device keeps what was written; its close still reports a delayed failure.
    s.inPlace = false;
    if (::close(fd) != 0) return s.Fail(QOR_E_FILE, SystemMessage(errno) + " (closing it)");
    s.message.clear();
    return S_OK;
  }
  const std::string temporary = CTextCodec::ToUtf8(s.temporary);
  const std::string target = CTextCodec::ToUtf8(s.target);
  const char* step = "flushing";
  bool good = ::fsync(fd) == 0;
  int error = errno;
  if (good) {
    step = "closing";
    good = ::close(fd) == 0;
    error = errno;
  } else {
    ::close(fd);
  }
  if (good && ::rename(temporary.c_str(), target.c_str()) != 0) {
    step = "renaming";
    good = false;
    error = errno;
  }
  if (!good) {
    ::unlink(temporary.c_str());
    s.temporary.clear();
    s.lock.Release();
    const std::string what = std::string(step) + " the temporary file " + temporary + (*step == 'r' ? " over it" : "");
    return s.Fail(QOR_E_FILE, SystemMessage(error) + " (" + what + ")");
  }
  s.temporary.clear();
  // The new name is in place; a failed flush of the folder leaves it there but may lose it in a
  // power cut, which the caller hears of.
  const bool synced = SyncFolder(FolderOf(target));
  error = errno;
  RemoveLeftovers(target);
  s.lock.Release();
  if (!synced) return s.Fail(QOR_E_FILE, SystemMessage(error) + " (flushing the folder " + FolderOf(target) + ")");
  s.message.clear();
  return S_OK;
}

void CFileReplacement::Abandon() {
  SState& s = *m_state;
  if (s.handle != SState::kNoHandle) ::close(Descriptor(s.handle));
  s.handle = SState::kNoHandle;
  if (!s.temporary.empty()) ::unlink(CTextCodec::ToUtf8(s.temporary).c_str());
  s.temporary.clear();
  s.inPlace = false;
  s.lock.Release();
}

#endif
