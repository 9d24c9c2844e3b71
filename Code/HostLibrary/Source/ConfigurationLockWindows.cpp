// One try at a configuration's lock on Windows: LockFileEx on one byte far past the end of the lock
// file, so that the pid at its start stays readable for those who find the lock taken. The lock
// belongs to the handle: two configuration objects of one process exclude each other.
#ifdef _WIN32

#include <cstdlib>
#include <string>
#include <system_error>

#include "ConfigurationLock.h"

namespace {

// The locked byte: offset 2^32.
constexpr DWORD kLockOffsetLow = 0;
constexpr DWORD kLockOffsetHigh = 1;

std::string SystemMessage(DWORD code) {
  return std::system_category().message(static_cast<int>(code)) + " (error " + std::to_string(code) + ")";
}

std::string StartOf(HANDLE file) {
  char text[64] = {};
  OVERLAPPED at{};
  DWORD got = 0;
  if (!::ReadFile(file, text, sizeof text, &got, &at) || got == 0) return std::string();
  return std::string(text, got);
}

uint32_t ReadPid(HANDLE file) { return CConfigurationLock::PidIn(StartOf(file)); }

// A regular file with one link, no reparse point, empty or with the mark: a lock file.
bool IsLockFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file, &info)) return false;
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return false;
  }
  if (::GetFileType(file) != FILE_TYPE_DISK || info.nNumberOfLinks != 1) return false;
  return CConfigurationLock::HoldsMark(StartOf(file));
}

// True when name still leads to the file that handle has open.
bool SameFile(HANDLE handle, const QorString& name) {
  BY_HANDLE_FILE_INFORMATION held;
  if (!::GetFileInformationByHandle(handle, &held)) return false;
  HANDLE named = ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION found;
  const bool known = ::GetFileInformationByHandle(named, &found) != FALSE;
  ::CloseHandle(named);
  return known && found.dwVolumeSerialNumber == held.dwVolumeSerialNumber &&
         found.nFileIndexHigh == held.nFileIndexHigh && found.nFileIndexLow == held.nFileIndexLow;
}

void WritePid(HANDLE file) {
  const std::string text = CConfigurationLock::Contents(static_cast<uint32_t>(::GetCurrentProcessId()));
  // The pid is for messages only: a lock whose pid cannot be written is still a lock.
  DWORD put = 0;
  OVERLAPPED at{};
  if (::SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0) ::SetEndOfFile(file);
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &put, &at);
}

}  // namespace

CConfigurationLock::ETry CConfigurationLock::TryLock(const CResolvedPath& resolved, uint32_t& holderPid,
                                                     std::string& problem) {
  const QorString lockFile = resolved.TextOf(LockFileOf(resolved.Name()));
  // The holder removes the lock file before it lets go: a lock won on a file that no longer has the
  // name is no lock, and the name is opened again.
  for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = ::CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShare, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE &&
        (::GetLastError() == ERROR_FILE_EXISTS || ::GetLastError() == ERROR_ALREADY_EXISTS)) {
      // One found there is taken only when it is a lock file; a reparse point is looked at, not followed.
      file = ::CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShare, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (file != INVALID_HANDLE_VALUE && !IsLockFile(file)) {
        ::CloseHandle(file);
        problem = NotALockText(lockFile);
        return ETry::NotALock;
      }
      if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND) continue;
    }
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      // A lock file that its holder has just removed refuses to be opened until the last handle on it
      // is closed: taken, for a moment.
      const DWORD attributes = ::GetFileAttributesW(lockFile.c_str());
      if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return ETry::InUse;
      }
      // A folder at the name is no lock file and never becomes one: refused at once, in the words
      // that the POSIX systems use for it.
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        problem = "Is a directory (opening the lock file " + CTextCodec::ToUtf8(lockFile) + ")";
        return ETry::Failed;
      }
      problem = SystemMessage(error) + " (opening the lock file " + CTextCodec::ToUtf8(lockFile) + ")";
      return ETry::Failed;
    }
    OVERLAPPED range{};
    range.Offset = kLockOffsetLow;
    range.OffsetHigh = kLockOffsetHigh;
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
      const DWORD error = ::GetLastError();
      const bool inUse = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
      if (inUse) holderPid = ReadPid(file);
      ::CloseHandle(file);
      if (inUse) return ETry::InUse;
      problem = SystemMessage(error) + " (locking the lock file " + CTextCodec::ToUtf8(lockFile) + ")";
      return ETry::Failed;
    }
    if (SameFile(file, lockFile)) {
      WritePid(file);
      m_handle = reinterpret_cast<intptr_t>(file);
      m_lockFile = lockFile;
      return ETry::Locked;
    }
    ::UnlockFileEx(file, 0, 1, 0, &range);
    ::CloseHandle(file);
  }
  return ETry::InUse;
}

void CConfigurationLock::Release() {
  if (m_handle == kNoHandle) return;
  HANDLE file = reinterpret_cast<HANDLE>(m_handle);
  // Removed while still locked, so that nobody wins a lock on it that is no lock any more, and only
  // when the name still leads to the file held.
  if (SameFile(file, m_lockFile)) ::DeleteFileW(m_lockFile.c_str());
  OVERLAPPED range{};
  range.Offset = kLockOffsetLow;
  range.OffsetHigh = kLockOffsetHigh;
  ::UnlockFileEx(file, 0, 1, 0, &range);
  ::CloseHandle(file);
  m_handle = kNoHandle;
  m_path.clear();
  m_lockFile.clear();
  m_lockName.clear();
}

#endif
