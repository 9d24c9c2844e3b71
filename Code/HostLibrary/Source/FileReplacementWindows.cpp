// CFileReplacement on Windows.
#ifdef _WIN32

// rand_s: the system's random source (RtlGenRandom).
#define _CRT_RAND_S
#include <stdlib.h>

#include <new>
#include <string>
#include <system_error>

#include "ConfigurationFile.h"
#include "FileReplacementState.h"

namespace {

// The attributes a replaced file keeps (the new file gets them before it takes the old one's place).
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The system category takes Win32 codes, unlike the errno values of the POSIX part. The number is
// appended so that the error can be identified in whatever language the text comes: code 5 ends in
// "(error 5)".
std::string SystemMessage(DWORD code) {
  return std::system_category().message(static_cast<int>(code)) + " (error " + std::to_string(code) + ")";
}

// Both separators count, as Windows accepts either; npos when path is a bare name.
std::size_t LastSeparator(const QorString& path) { return path.find_last_of(QOR_TEXT("\\/")); }

// "C:\data\out.csv" has its last separator at 7 and gives "C:\data"; a bare "out.csv" gives ".",
// the current folder.
QorString FolderOf(const QorString& path) {
  const std::size_t separator = LastSeparator(path);
  if (separator == QorString::npos) return QOR_TEXT(".");
  // "C:\x": the folder is the drive's root "C:\", not the drive's current folder "C:".
  return separator == 2 && path[1] == ':' ? path.substr(0, 3) : path.substr(0, separator);
}

QorString NameOf(const QorString& path) {
  const std::size_t separator = LastSeparator(path);
  return separator == QorString::npos ? path : path.substr(separator + 1);
}

// INVALID_HANDLE_VALUE is -1 as an integer, the same value as SState::kNoHandle.
HANDLE HandleOf(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
intptr_t IntegerOf(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

// Removes what earlier replacements of target left when they were killed before their rename.
void RemoveLeftovers(const QorString& target) {
  const QorString folder = FolderOf(target);
  const QorString pattern = folder + QOR_TEXT("\\*.tmp");
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  const QorString name = NameOf(target);
  do {
    // The search pattern takes in every .tmp file of the folder, so this test alone decides what
    // is deleted. A temporary file that another run still holds open was created with share mode
    // 0, so deleting it fails and it stays.
    if (CFileReplacement::IsTemporaryNameOf(found.cFileName, name.c_str())) {
      ::DeleteFileW((folder + QOR_TEXT("\\") + found.cFileName).c_str());
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

// A device, a console or a pipe at path (NUL, CON, \\.\pipe\...): written in place.
bool IsInPlaceTarget(const QorString& path) {
  // Access 0 asks for neither reading nor writing, so the probe only queries what stands there.
  // When nothing can be opened the answer is false, and OpenResolved goes on as for a file.
  const HANDLE probe = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  const bool special = ::GetFileType(probe) != FILE_TYPE_DISK;
  ::CloseHandle(probe);
  return special;
}

// True when the file at path is a lock file of ours, which no output replaces: its name ends in
// ".lock" and its first line is the mark.
bool IsLockFile(const QorString& path) {
  const QorString suffix = QOR_TEXT(".lock");
  // Compares without regard to case, so "out.LOCK" counts too. The size test comes first because
  // the subtraction would wrap around for a path shorter than the suffix.
  if (path.size() < suffix.size() || _wcsicmp(path.c_str() + path.size() - suffix.size(), suffix.c_str()) != 0) {
    return false;
  }
  // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link itself rather than the file it leads to.
  // Sharing everything lets the open succeed beside other programs that have the file open and
  // allow reading.
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char start[64];
  DWORD got = 0;
  const bool read = ::ReadFile(file, start, sizeof start, &got, nullptr) != FALSE;
  ::CloseHandle(file);
  // The buffer has no terminating zero, so the string is built from the count read. An empty or
  // unreadable file is not a lock file.
  return read && got > 0 && CConfigurationLock::HoldsMark(std::string(start, got));
}

// The reserved device name that name is taken for ("NUL" for "nul.csv", "Com1 .txt"), whatever
// follows its first dot; empty for a name of a file. Windows drops trailing dots and spaces first.
QorString ReservedDeviceName(QorString name) {
  while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
  // Without a dot, find gives npos and the stem is the whole name. "Com1 .txt" becomes "Com1 ",
  // then "Com1" and finally "COM1".
  QorString stem = name.substr(0, name.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();
  // Raises only the ASCII letters, so the result does not depend on the locale.
  for (WCHAR& c : stem) {
    if (c >= L'a' && c <= L'z') c = static_cast<WCHAR>(c - L'a' + L'A');
  }
  static const WCHAR* const kNames[] = {L"CON", L"PRN", L"AUX", L"NUL"};
  for (const WCHAR* reserved : kNames) {
    if (stem == reserved) return stem;
  }
  // Exactly four characters with a digit from 1 to 9: "COM1" and "LPT9" match, while "COM0" and
  // "COM10" remain names of files.
  if (stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0) && stem[3] >= L'1' &&
      stem[3] <= L'9') {
    return stem;
  }
  return QorString();
}

// Why name may not be an output: it is one of the reserved device names. Empty when it is not.
std::string DeviceNameRefusal(const QorString& name) {
  const QorString device = ReservedDeviceName(name);
  if (device.empty()) return std::string();
  return "it is the device name " + CTextCodec::ToUtf8(device) + " of Windows, which names a device in every folder, not a file";
}

}  // namespace

// Looks only at the last part of the path as it was given. OpenResolved repeats the test on the
// resolved name, which may differ once links are followed.
std::string QorInternal::RefusalBeforeResolution(const QorString& path, uint32_t options) {
  // The system would open the device whatever the folder.
  return (options & CFileReplacement::kScratch) == 0 ? DeviceNameRefusal(NameOf(path)) : std::string();
}

uint64_t QorInternal::RandomNameBits() {
  unsigned int low = 0;
  unsigned int high = 0;
  // Both draws must succeed; each fills one 32-bit half of the result.
  if (rand_s(&low) == 0 && rand_s(&high) == 0) return (static_cast<uint64_t>(high) << 32) | low;
  // Without a random source the names are still created exclusively; they differ by time and process.
  static uint64_t counter = 0;
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  // The counter changes the value between calls that read the same clock tick. Uniqueness does not
  // rest on this: a name that is taken only costs OpenResolved another attempt.
  return (static_cast<uint64_t>(::GetCurrentProcessId()) << 32) ^ static_cast<uint64_t>(now.QuadPart) ^ ++counter;
}

bool QorInternal::MakeFolderIn(const CResolvedPath& at, std::string& why) {
  // A folder that another program made in the meantime counts as success.
  if (::CreateDirectoryW(at.Text().c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS) return true;
  why = SystemMessage(::GetLastError()) + " (making the folder " + CTextCodec::ToUtf8(at.Text()) + ")";
  return false;
}

// Checks that can refuse the target come first, then the in-place open, then the lock, and last
// the temporary file. The target itself is not changed here. Once the lock is held, a failure has
// to release it before returning, or the next run would find the target in use.
HRESULT CFileReplacement::OpenResolved(uint32_t options) {
  SState& s = *m_state;
  if (!s.resolved.IsResolved()) return s.Fail(E_INVALIDARG, "no file resolved");
  try {
    std::string problem;
    const bool scratch = (options & kScratch) != 0;
    CResolvedPath& resolved = s.resolved;
    const std::string device = scratch ? std::string() : DeviceNameRefusal(resolved.Name());
    if (!device.empty()) return s.Fail(QOR_E_REFUSED, device);
    s.target = resolved.Text();
    s.checked = resolved.Status();
    const DWORD attributes = ::GetFileAttributesW(s.target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return s.Fail(QOR_E_FILE, "it is a folder, not a file");
    // Devices, consoles and pipes cannot be replaced by a rename, so they are opened directly.
    // This branch returns before the lock is taken, so kLockTarget has no effect on them.
    if (!scratch && IsInPlaceTarget(s.target)) {
      const HANDLE file = ::CreateFileW(s.target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) {
        return s.Fail(QOR_E_FILE, SystemMessage(::GetLastError()) + " (opening it for writing)");
      }
      s.handle = IntegerOf(file);
      s.inPlace = true;
      return S_OK;
    }
    // Refused now rather than at the rename in Commit, when the whole output would already have
    // been written.
    if (!scratch && exists && CConfigurationFile::IsReadOnly(s.target)) return s.Fail(QOR_E_READ_ONLY, "it is read-only");
    if (!scratch && exists && IsLockFile(s.target)) {
      return s.Fail(QOR_E_REFUSED, "it is a lock file of qorhost, which is never an output");
    }
    if (!scratch && (options & kLockTarget) != 0) {
      const CConfigurationLock::EResult locked = s.lock.Acquire(resolved, 0, s.holderPid, problem);
      if (locked == CConfigurationLock::EResult::InUse) {
        return s.Fail(QOR_E_IN_USE, "it is being written by another program");
      }
      if (locked == CConfigurationLock::EResult::NotALock) return s.Fail(QOR_E_NOT_A_LOCK, problem);
      if (locked == CConfigurationLock::EResult::Unavailable) return s.Fail(QOR_E_FILE, problem);
    }
    // Attributes outside the mask are dropped: a hidden, compressed file passes on only its hidden
    // attribute. With nothing kept, FILE_ATTRIBUTE_NORMAL is used below, which is valid only on
    // its own.
    const DWORD kept = exists ? attributes & kKeptAttributes : 0;
    QorString temporary;
    HANDLE created = INVALID_HANDLE_VALUE;
    // Only a name already taken leads to another attempt; the first file created ends the loop.
    for (uint32_t attempt = 0; attempt < QorInternal::kReplacementAttempts && created == INVALID_HANDLE_VALUE;
         ++attempt) {
      // The temporary file stands in the target's folder, so the rename in Commit stays on one
      // volume. It is opened with share mode 0, so no other program can open it while it is
      // written, and with read access for ReadBack.
      temporary = resolved.TextOf(QorInternal::TemporaryNameOf(resolved.Name(), attempt));
      // CREATE_NEW fails on any file at the name, a symbolic link included: nothing planted is followed.
      created = ::CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL, nullptr);
      if (created == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // Another error, such as denied access, would meet the next name as well, so it ends the
        // open at once.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
          s.lock.Release();
          return s.Fail(QOR_E_FILE,
                        SystemMessage(error) + " (creating the temporary file " + CTextCodec::ToUtf8(temporary) + ")");
        }
      }
    }
    if (created == INVALID_HANDLE_VALUE) {
      s.lock.Release();
      return s.Fail(QOR_E_FILE, "every name tried for the temporary file is taken (the last " +
                                    CTextCodec::ToUtf8(temporary) + ")");
    }
    s.handle = IntegerOf(created);
    // Here this is the whole path, not just the name as on POSIX, so Commit and Abandon can pass
    // it to the system as it is.
    s.temporary = temporary;
    s.scratch = scratch;
    return S_OK;
  } catch (const std::bad_alloc&) {
    Abandon();
    return E_OUTOFMEMORY;
  }
}

// Goes on until all bytes are taken, as one call may take fewer than asked. A count of 0 succeeds
// without touching the file.
HRESULT CFileReplacement::Write(const void* bytes, uint32_t count) {
  SState& s = *m_state;
  if (!IsOpen()) return E_FAIL;
  const char* next = static_cast<const char*>(bytes);
  uint32_t rest = count;
  while (rest > 0) {
    // At most 1 MiB goes into one call: 2,500,000 bytes go out as 1,048,576, 1,048,576 and 402,848
    // when each call takes its whole chunk.
    const DWORD chunk = rest > 0x100000 ? 0x100000 : rest;
    DWORD put = 0;
    if (!::WriteFile(HandleOf(s.handle), next, chunk, &put, nullptr) || put == 0) {
      // A call that takes nothing would repeat this loop forever, so it counts as a failure, with
      // a code of its own when the system gives none.
      const DWORD error = put == 0 && ::GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT : ::GetLastError();
      s.written += put;
      return s.Fail(QOR_E_FILE, SystemMessage(error) + (s.inPlace ? std::string(" (writing)")
                                                                  : " (writing the temporary file " +
                                                                        CTextCodec::ToUtf8(s.temporary) + ")"));
    }
    s.written += put;
    next += put;
    rest -= put;
  }
  return S_OK;
}

HRESULT CFileReplacement::ReadBack(uint64_t offset, void* buffer, uint32_t count, uint32_t* got) {
  SState& s = *m_state;
  if (!IsOpen() || s.inPlace || got == nullptr) return E_FAIL;
  OVERLAPPED at = {};
  // The 64-bit offset is split into two halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  // Reading at or past the end is not an error: the call returns S_OK with *got 0.
  if (!::ReadFile(HandleOf(s.handle), buffer, count, &read, &at) && ::GetLastError() != ERROR_HANDLE_EOF) {
    return s.Fail(QOR_E_FILE, SystemMessage(::GetLastError()) + " (reading the temporary file back)");
  }
  *got = read;
  return S_OK;
}

HRESULT CFileReplacement::Cut(uint64_t size) {
  SState& s = *m_state;
  if (!IsOpen() || s.inPlace) return E_FAIL;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(size);
  // SetEndOfFile cuts at the current position, so the pointer has to move first. It also leaves
  // the next Write starting at the new end.
  if (!::SetFilePointerEx(HandleOf(s.handle), to, nullptr, FILE_BEGIN) || !::SetEndOfFile(HandleOf(s.handle))) {
    return s.Fail(QOR_E_FILE, SystemMessage(::GetLastError()) + " (cutting the temporary file)");
  }
  return S_OK;
}

// Flushes, closes and renames in that order, so the target's name never leads to content that was
// not flushed. A failure before or at the rename leaves the old target in place and removes the
// temporary file.
HRESULT CFileReplacement::Commit() {
  SState& s = *m_state;
  if (!IsOpen()) return E_FAIL;
  if (s.scratch) return s.Fail(E_FAIL, "a scratch file is never renamed");
  const HANDLE file = HandleOf(s.handle);
  // Cleared before the handle is closed, so that a later Abandon cannot close it a second time.
  s.handle = SState::kNoHandle;
  if (s.inPlace) {
    s.inPlace = false;
    s.lock.Release();
    if (!::CloseHandle(file)) return s.Fail(QOR_E_FILE, SystemMessage(::GetLastError()) + " (closing it)");
    s.message.clear();
    return S_OK;
  }
  const std::string temporary = CTextCodec::ToUtf8(s.temporary);
  const char* step = "flushing";
  bool good = ::FlushFileBuffers(file) != FALSE;
  // Read at once, since the CloseHandle below may overwrite the last error.
  DWORD error = ::GetLastError();
  if (good) {
    step = "closing";
    good = ::CloseHandle(file) != FALSE;
    error = ::GetLastError();
  } else {
    ::CloseHandle(file);
  }
  // The file has to be closed by now: its share mode of 0 would make the rename fail.
  // MOVEFILE_WRITE_THROUGH returns only when the move has reached the disk, which takes the place
  // of the folder flush on POSIX.
  if (good && !::MoveFileExW(s.temporary.c_str(), s.target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    step = "renaming";
    good = false;
    error = ::GetLastError();
  }
  if (!good) {
    ::DeleteFileW(s.temporary.c_str());
    s.temporary.clear();
    s.lock.Release();
    // Only "renaming" starts with 'r', so " over it" is added for that step alone.
    const std::string what = std::string(step) + " the temporary file " + temporary + (*step == 'r' ? " over it" : "");
    return s.Fail(QOR_E_FILE, SystemMessage(error) + " (" + what + ")");
  }
  s.temporary.clear();
  std::string unknown;
  // The status is looked up by name after the rename. A failure here does not fail the Commit, as
  // the new file is already in place; the status is then left at its defaults.
  if (!s.resolved.StatName(s.resolved.Name(), s.committed, unknown)) s.committed = SNodeStatus{};
  // Runs before the lock is released, so a run waiting for this lock has not yet created its own
  // temporary file.
  RemoveLeftovers(s.target);
  s.lock.Release();
  s.message.clear();
  return S_OK;
}

// Can be called in any state, also twice, since each step checks for or resets what it gives up.
// The handle is closed first because a file open with share mode 0 cannot be deleted. What was
// written in place stays written.
void CFileReplacement::Abandon() {
  SState& s = *m_state;
  if (s.handle != SState::kNoHandle) ::CloseHandle(HandleOf(s.handle));
  s.handle = SState::kNoHandle;
  if (!s.temporary.empty()) ::DeleteFileW(s.temporary.c_str());
  s.temporary.clear();
  s.inPlace = false;
  s.scratch = false;
  s.lock.Release();
}

#endif
