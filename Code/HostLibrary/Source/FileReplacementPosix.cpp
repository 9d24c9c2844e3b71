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

int Descriptor(intptr_t handle) { return static_cast<int>(handle); }

// Flushes the folder's entry for a renamed file; a file system that cannot flush folders (EINVAL)
// has nothing to flush.
bool SyncFolder(int folder) {
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
  const int error = errno;
  ::close(fd);
  errno = error;
  return synced;
}

// Removes what earlier replacements of the target left when they were killed before their rename
// (scratch files included). unlinkat removes a link, never what it points to.
void RemoveLeftovers(int folder, const QorString& name) {
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (CFileReplacement::IsTemporaryNameOf(CTextCodec::FromUtf8(entry->d_name).c_str(), name.c_str())) {
      ::unlinkat(folder, entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

// Opens a FIFO, a device or a terminal for writing without waiting: a FIFO without a reader is
// ENXIO at once instead of an open that blocks until one comes. Through the kernel's own links
// (/proc/self/fd/1) the kernel follows the last step; elsewhere no link is followed.
int OpenInPlace(int folder, const std::string& name, bool kernelFollows) {
  const int fd = ::openat(folder, name.c_str(),
                          O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (kernelFollows ? 0 : O_NOFOLLOW));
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
bool TakeOwnerAndMode(int fd, const SNodeStatus& old) {
  if (old.owner != ::geteuid() || old.group != ::getegid()) {
    if (::fchown(fd, static_cast<uid_t>(old.owner), static_cast<gid_t>(old.group)) != 0) {
    }
  }
  return ::fchmod(fd, static_cast<mode_t>(old.mode & 07777)) == 0;
}

// True when the existing file at name may not be written: no write bit at all (mode 444, which
// binds the superuser too), no write access for this user, a read-only file system.
bool IsReadOnly(int folder, const std::string& name, const SNodeStatus& status) {
  if ((status.mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  return ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM);
}

// True when the file at name is a lock file of ours (held or left by a killed holder), which no
// output replaces: its name ends in ".lock" and its first line is the mark.
bool IsLockFile(int folder, const std::string& name) {
  constexpr char kSuffix[] = ".lock";
  if (name.size() < sizeof kSuffix || name.compare(name.size() - (sizeof kSuffix - 1), std::string::npos, kSuffix) != 0) {
    return false;
  }
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  char start[64];
  const ssize_t got = ::pread(fd, start, sizeof start, 0);
  ::close(fd);
  return got > 0 && CConfigurationLock::HoldsMark(std::string(start, static_cast<std::size_t>(got)));
}

// A file in a sticky folder may be renamed over only by its owner, the folder's owner or the
// superuser: anyone else's run would fail at its end, with the whole run lost.
bool MayNotReplace(const CResolvedPath& resolved) {
  const SNodeStatus& status = resolved.Status();
  if (!resolved.FolderIsStickyFor(::geteuid())) return false;
  return status.owner != ::geteuid() && resolved.FolderOwner() != ::geteuid();
}

}  // namespace

std::string QorInternal::RefusalBeforeResolution(const QorString&, uint32_t) { return std::string(); }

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

bool QorInternal::MakeFolderIn(const CResolvedPath& at, std::string& why) {
  if (::mkdirat(Descriptor(at.Folder()), CTextCodec::ToUtf8(at.Name()).c_str(), 0777) == 0 || errno == EEXIST) return true;
  why = SystemMessage(errno) + " (making the folder " + CTextCodec::ToUtf8(at.Text()) + ")";
  return false;
}

HRESULT CFileReplacement::OpenResolved(uint32_t options) {
  SState& s = *m_state;
  if (!s.resolved.IsResolved()) return s.Fail(E_INVALIDARG, "no file resolved");
  try {
    CResolvedPath& resolved = s.resolved;
    const int folder = Descriptor(resolved.Folder());
    const std::string name = CTextCodec::ToUtf8(resolved.Name());
    const SNodeStatus& status = resolved.Status();
    using EKind = SNodeStatus::EKind;
    const bool scratch = (options & kScratch) != 0;
    s.target = resolved.Text();
    s.checked = status;
    if (status.kind == EKind::Folder) return s.Fail(QOR_E_FILE, "it is a folder, not a file");
    if (!scratch && status.kind == EKind::BlockDevice) {
      return s.Fail(QOR_E_REFUSED, "it is a block device, which is not written (files, FIFOs, character devices and "
                                   "terminals are)");
    }
    if (!scratch && status.kind == EKind::Socket) return s.Fail(QOR_E_FILE, "it is a socket, which is not written");
    const bool inPlace = !scratch && status.Exists() && status.kind != EKind::File;
    if (!scratch && status.kind == EKind::File && IsReadOnly(folder, name, status)) {
      return s.Fail(QOR_E_READ_ONLY, "it is read-only");
    }
    if (!scratch && status.kind == EKind::File && IsLockFile(folder, name)) {
      return s.Fail(QOR_E_REFUSED, "it is a lock file of qorhost, which is never an output");
    }
    if (!scratch && status.kind == EKind::File && MayNotReplace(resolved)) {
      return s.Fail(QOR_E_REFUSED, "it belongs to another user (uid " + std::to_string(status.owner) +
                                       ") in the sticky folder " + CTextCodec::ToUtf8(resolved.FolderText()) +
                                       ", where this user may not replace it");
    }
    // FIFOs are locked as files are: two runs writing one FIFO would mix their rows. A pipe reached
    // through the kernel's links (/dev/stdout) has no folder of its own to hold a lock, and a FIFO in
    // a folder where no lock can be made is written without one.
    const bool fifo = status.kind == EKind::Fifo;
    if ((options & kLockTarget) != 0 && !scratch && (!inPlace || (fifo && !resolved.KernelFollows()))) {
      std::string problem;
      const CConfigurationLock::EResult locked = s.lock.Acquire(resolved, 0, s.holderPid, problem);
      if (locked == CConfigurationLock::EResult::InUse) {
        return s.Fail(QOR_E_IN_USE, "it is being written by another program");
      }
      if (locked == CConfigurationLock::EResult::NotALock) return s.Fail(QOR_E_NOT_A_LOCK, problem);
      if (locked == CConfigurationLock::EResult::Unavailable && !fifo) return s.Fail(QOR_E_FILE, problem);
    }
    if (inPlace) {
      const int fd = OpenInPlace(folder, name, resolved.KernelFollows());
      if (fd < 0) {
        const int error = errno;
        s.lock.Release();
        if (error == ENXIO && status.kind == EKind::Fifo) return s.Fail(QOR_E_NO_READER, "no program reads the FIFO");
        return s.Fail(QOR_E_FILE, SystemMessage(error) + " (opening it for writing)");
      }
      SNodeStatus opened;
      if (!CResolvedPath::StatOpen(fd, opened) || !opened.SameNode(status)) {
        ::close(fd);
        s.lock.Release();
        return s.Fail(QOR_E_FILE, "it was replaced while it was opened; nothing was written");
      }
      s.handle = fd;
      s.inPlace = true;
      return S_OK;
    }
    const bool exists = status.kind == EKind::File;
    const mode_t mode = scratch ? 0600 : exists ? (status.mode & 07777) : 0666;
    QorString temporary;
    int fd = -1;
    for (uint32_t attempt = 0; attempt < QorInternal::kReplacementAttempts && fd < 0; ++attempt) {
      temporary = QorInternal::TemporaryNameOf(resolved.Name(), attempt);
      // O_EXCL also refuses a symbolic link at the name, dangling or not.
      fd = ::openat(folder, CTextCodec::ToUtf8(temporary).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    mode);
      if (fd < 0 && errno != EEXIST) {
        const std::string why =
            SystemMessage(errno) + " (creating the temporary file " + CTextCodec::ToUtf8(resolved.TextOf(temporary)) + ")";
        s.lock.Release();
        return s.Fail(QOR_E_FILE, why);
      }
    }
    if (fd < 0) {
      s.lock.Release();
      return s.Fail(QOR_E_FILE, "every name tried for the temporary file is taken (the last " +
                                    CTextCodec::ToUtf8(resolved.TextOf(temporary)) + ")");
    }
    s.handle = fd;
    s.temporary = temporary;
    s.scratch = scratch;
    if (exists && !scratch && !TakeOwnerAndMode(fd, status)) {
      const std::string why = SystemMessage(errno) + " (setting the permissions of the temporary file " +
                              CTextCodec::ToUtf8(resolved.TextOf(temporary)) + ")";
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
                                               : " (writing the temporary file " + CTextCodec::ToUtf8(s.resolved.TextOf(s.temporary)) + ")"));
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
  if (s.scratch) return s.Fail(E_FAIL, "a scratch file is never renamed");
  const int fd = Descriptor(s.handle);
  s.handle = SState::kNoHandle;
  if (s.inPlace) {
    // A FIFO or a device keeps what was written; its close still reports a delayed failure.
    s.inPlace = false;
    s.lock.Release();
    if (::close(fd) != 0) return s.Fail(QOR_E_FILE, SystemMessage(errno) + " (closing it)");
    s.message.clear();
    return S_OK;
  }
  const int folder = Descriptor(s.resolved.Folder());
  const std::string temporary = CTextCodec::ToUtf8(s.temporary);
  const std::string name = CTextCodec::ToUtf8(s.resolved.Name());
  const std::string shown = CTextCodec::ToUtf8(s.resolved.TextOf(s.temporary));
  const char* step = "flushing";
  bool good = ::fsync(fd) == 0;
  int error = errno;
  // What the target will be once renamed (the rename changes neither its identity nor its time).
  if (good && !CResolvedPath::StatOpen(fd, s.committed)) {
    step = "looking at";
    good = false;
    error = errno;
  }
  if (good) {
    step = "closing";
    good = ::close(fd) == 0;
    error = errno;
  } else {
    ::close(fd);
  }
  // renameat replaces whatever the name holds now, a link put there included, and follows nothing.
  if (good && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
    step = "renaming";
    good = false;
    error = errno;
  }
  if (!good) {
    ::unlinkat(folder, temporary.c_str(), 0);
    s.temporary.clear();
    s.lock.Release();
    const std::string what = std::string(step) + " the temporary file " + shown + (*step == 'r' ? " over it" : "");
    return s.Fail(QOR_E_FILE, SystemMessage(error) + " (" + what + ")");
  }
  s.temporary.clear();
  // The new name is in place; a failed flush of the folder leaves it there but may lose it in a
  // power cut, which the caller hears of.
  const bool synced = SyncFolder(folder);
  error = errno;
  RemoveLeftovers(folder, s.resolved.Name());
  s.lock.Release();
  if (!synced) {
    return s.Fail(QOR_E_FILE, SystemMessage(error) + " (flushing the folder " +
                                  CTextCodec::ToUtf8(s.resolved.FolderText().empty() ? QorString(QOR_TEXT(".")) : s.resolved.FolderText()) + ")");
  }
  s.message.clear();
  return S_OK;
}

void CFileReplacement::Abandon() {
  SState& s = *m_state;
  if (s.handle != SState::kNoHandle) ::close(Descriptor(s.handle));
  s.handle = SState::kNoHandle;
  if (!s.temporary.empty() && s.resolved.IsResolved()) {
    ::unlinkat(Descriptor(s.resolved.Folder()), CTextCodec::ToUtf8(s.temporary).c_str(), 0);
  }
  s.temporary.clear();
  s.inPlace = false;
  s.scratch = false;
  s.lock.Release();
}

#endif
