// The file operations of a configuration file on Windows.
#ifdef _WIN32

#include <string>
#include <system_error>

#include "ConfigurationFile.h"

namespace {

// The attributes a replaced file keeps (the new file gets them before it takes the old one's place).
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::string SystemMessage(DWORD code) {
  return std::system_category().message(static_cast<int>(code)) + " (error " + std::to_string(code) + ")";
}

std::size_t LastSeparator(const QorString& path) { return path.find_last_of(QOR_TEXT("\\/")); }

QorString FolderOf(const QorString& path) {
  const std::size_t separator = LastSeparator(path);
  return separator == QorString::npos ? QorString(QOR_TEXT(".")) : path.substr(0, separator);
}

QorString NameOf(const QorString& path) {
  const std::size_t separator = LastSeparator(path);
  return separator == QorString::npos ? path : path.substr(separator + 1);
}

// Closes the handle when it goes out of scope.
class CHandle {
 public:
  explicit CHandle(HANDLE handle) : m_handle(handle) {}
  CHandle(const CHandle&) = delete;
  CHandle& operator=(const CHandle&) = delete;
  ~CHandle() {
    if (m_handle != INVALID_HANDLE_VALUE) ::CloseHandle(m_handle);
  }
  HANDLE Get() const { return m_handle; }
  bool Close() {
    const HANDLE handle = m_handle;
    m_handle = INVALID_HANDLE_VALUE;
    return ::CloseHandle(handle) != FALSE;
  }

 private:
  HANDLE m_handle;
};

int64_t TimeOf(const FILETIME& time) {
  return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

bool WriteAll(HANDLE file, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t rest = bytes.size() - done;
    const DWORD chunk = rest > 0x100000 ? 0x100000 : static_cast<DWORD>(rest);
    DWORD put = 0;
    if (!::WriteFile(file, bytes.data() + done, chunk, &put, nullptr)) return false;
    if (put == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    done += put;
  }
  return true;
}

// Removes the temporary files of saves to target that were killed before their rename.
void RemoveLeftovers(const QorString& target) {
  const QorString folder = FolderOf(target);
  const QorString pattern = folder + QOR_TEXT("\\") + NameOf(target) + QOR_TEXT(".save-*.tmp");
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  const std::string name = CTextCodec::ToUtf8(NameOf(target));
  do {
    if (CConfigurationFile::IsTemporaryNameOf(CTextCodec::ToUtf8(found.cFileName), name)) {
      ::DeleteFileW((folder + QOR_TEXT("\\") + found.cFileName).c_str());
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

}  // namespace

bool CConfigurationFile::Resolve(const WCHAR* path, QorString& resolved, std::string& problem) {
  resolved = path;
  const DWORD attributes = ::GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
  // Opening follows the link (chain) to the file itself, whose full name the system then gives.
  CHandle file(::CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A link to nothing: the save makes the file it names... which only the link knows. Refused.
    problem = "the symbolic link cannot be followed: " + SystemMessage(error);
    return false;
  }
  WCHAR buffer[32768];
  const DWORD length = ::GetFinalPathNameByHandleW(file.Get(), buffer, sizeof buffer / sizeof buffer[0],
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= sizeof buffer / sizeof buffer[0]) {
    problem = "the symbolic link cannot be followed: " + SystemMessage(::GetLastError());
    return false;
  }
  resolved.assign(buffer, length);
  // "\\?\C:\..." to "C:\...": the short form is what every other function takes and messages show.
  const QorString longPrefix = QOR_TEXT("\\\\?\\");
  if (resolved.compare(0, longPrefix.size(), longPrefix) == 0 && resolved.size() > 6 && resolved[5] == ':') {
    resolved.erase(0, longPrefix.size());
  }
  return true;
}

CConfigurationFile::EReadResult CConfigurationFile::Read(const QorString& path, std::string& bytes, SFileStamp& stamp,
                                                         std::string& problem) {
  bytes.clear();
  stamp = SFileStamp{};
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    problem = "a folder, not a regular file";
    return EReadResult::Failed;
  }
  CHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return EReadResult::Missing;
    problem = SystemMessage(error);
    return EReadResult::Failed;
  }
  if (::GetFileType(file.Get()) != FILE_TYPE_DISK) {
    problem = "a device or a pipe, not a regular file";
    return EReadResult::Failed;
  }
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file.Get(), &size)) {
    problem = SystemMessage(::GetLastError());
    return EReadResult::Failed;
  }
  if (static_cast<uint64_t>(size.QuadPart) > MaxBytes()) {
    problem = "larger than " + MaxBytesText() + " (" + std::to_string(size.QuadPart) + " bytes)";
    return EReadResult::Failed;
  }
  bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr)) {
      problem = SystemMessage(::GetLastError());
      bytes.clear();
      return EReadResult::Failed;
    }
    if (got == 0) break;
    bytes.append(buffer, got);
    if (bytes.size() > MaxBytes()) {
      problem = "larger than " + MaxBytesText();
      bytes.clear();
      return EReadResult::Failed;
    }
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(file.Get(), &information)) {
    problem = SystemMessage(::GetLastError());
    bytes.clear();
    return EReadResult::Failed;
  }
  stamp.exists = true;
  stamp.size = bytes.size();
  stamp.modified = TimeOf(information.ftLastWriteTime);
  stamp.hash = Hash(bytes);
  return EReadResult::Read;
}

bool CConfigurationFile::IsReadOnly(const QorString& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return true;
  // Opening for writing (and writing nothing) asks the file's access rights.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_ACCESS_DENIED;
  ::CloseHandle(file);
  return false;
}

bool CConfigurationFile::IsFolderReadOnly(const QorString& /*path*/) { return false; }

bool CConfigurationFile::Replace(const QorString& path, const std::string& bytes, SFileStamp& stamp,
                                 std::string& problem) {
  const DWORD oldAttributes = ::GetFileAttributesW(path.c_str());
  const DWORD kept = oldAttributes == INVALID_FILE_ATTRIBUTES ? 0 : oldAttributes & kKeptAttributes;

  QorString temporary;
  HANDLE created = INVALID_HANDLE_VALUE;
  for (uint32_t attempt = 0; attempt < kTemporaryAttempts && created == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = TemporaryName(path, attempt);
    // CREATE_NEW fails on any file at the name, a symbolic link included: nothing planted is followed.
    created = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        problem = SystemMessage(error) + " (creating the temporary file " + CTextCodec::ToUtf8(temporary) + ")";
        return false;
      }
    }
  }
  if (created == INVALID_HANDLE_VALUE) {
    problem = "every name tried for the temporary file is taken (the last " + CTextCodec::ToUtf8(temporary) + ")";
    return false;
  }
  CHandle file(created);
  const char* step = "writing";
  bool good = WriteAll(file.Get(), bytes);
  if (good) {
    step = "flushing";
    good = ::FlushFileBuffers(file.Get()) != FALSE;
  }
  if (good) {
    step = "closing";
    good = file.Close();
  }
  if (!good) {
    problem = SystemMessage(::GetLastError()) + " (" + step + " the temporary file " + CTextCodec::ToUtf8(temporary) + ")";
    ::DeleteFileW(temporary.c_str());
    return false;
  }
  if (!::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    problem = SystemMessage(::GetLastError()) + " (renaming the temporary file " + CTextCodec::ToUtf8(temporary) +
              " over it)";
    ::DeleteFileW(temporary.c_str());
    return false;
  }
  // The attributes once more, in case the creation did not take all of them.
  if (kept != 0) ::SetFileAttributesW(path.c_str(), kept);
  WIN32_FILE_ATTRIBUTE_DATA now;
  stamp.exists = true;
  stamp.size = bytes.size();
  stamp.modified = ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &now) ? TimeOf(now.ftLastWriteTime) : 0;
  stamp.hash = Hash(bytes);
  RemoveLeftovers(path);
  return true;
}

#endif
