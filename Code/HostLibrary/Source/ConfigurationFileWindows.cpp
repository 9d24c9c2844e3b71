// The file operations of a configuration file on Windows.
#ifdef _WIN32

#include <string>
#include <system_error>

#include "ConfigurationFile.h"
#include "RtQorApi/FileReplacement.h"

namespace {

// Reads a configuration file whole, turns a link into the path of its target, and tells whether a
// file may be written, all through Win32 calls. Both Read and IsReadOnly come as a pair: the
// overload for a CResolvedPath hands its text to the one for a plain path, which does the work.
// Read checks the kind and size of the file before it loads anything, and fills the stamp only
// after the last byte has arrived. Handles sit in a CHandle, so early returns close them, and
// system errors become text that includes the error number.
std::string SystemMessage(DWORD code) {
  return std::system_category().message(static_cast<int>(code)) + " (error " + std::to_string(code) + ")";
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

// Joins the two 32-bit halves into one count of 100 ns units: high 1 and low 5 give 4294967296 + 5
// = 4294967301. The high half is widened before the shift, since shifting a 32-bit value by 32 is
// undefined.
int64_t TimeOf(const FILETIME& time) {
  return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

}  // namespace

bool CConfigurationFile::Resolve(const WCHAR* path, QorString& resolved, std::string& problem) {
  resolved = path;
  const DWORD attributes = ::GetFileAttributesW(path);
  // A path that does not exist passes here unchanged as well, so a file yet to be made is no
  // error. Only a reparse point goes on to be opened.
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
  // On success the length leaves out the terminating null; when the buffer is too small it is the
  // size needed. A length at or above the buffer's size therefore means that no name was written.
  if (length == 0 || length >= sizeof buffer / sizeof buffer[0]) {
    problem = "the symbolic link cannot be followed: " + SystemMessage(::GetLastError());
    return false;
  }
  resolved.assign(buffer, length);
  // "\\?\C:\..." to "C:\...": the short form is what every other function takes and messages show.
  const QorString longPrefix = QOR_TEXT("\\\\?\\");
  // In "\\?\C:\x" the drive letter is at index 4 and the colon at 5, so the four prefix characters
  // can go. A network name, "\\?\UNC\server\...", has 'N' at index 5 and keeps its prefix, without
  // which it would no longer be a valid path.
  if (resolved.compare(0, longPrefix.size(), longPrefix) == 0 && resolved.size() > 6 && resolved[5] == ':') {
    resolved.erase(0, longPrefix.size());
  }
  return true;
}

CConfigurationFile::EReadResult CConfigurationFile::Read(const QorString& path, std::string& bytes, SFileStamp& stamp,
                                                         std::string& problem) {
  // Both outputs are reset first, so every return but the successful one leaves empty bytes and a
  // stamp whose exists is false.
  bytes.clear();
  stamp = SFileStamp{};
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // Folders are caught before the open, which would otherwise refuse them with a bare access
  // error. When the attributes cannot be had, the open below decides between Missing and Failed.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    problem = "a folder, not a regular file";
    return EReadResult::Failed;
  }
  // Sharing read, write and delete lets other programs write, rename or replace the file while it
  // is being read.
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
  // Checked before the reserve, so an oversized file costs no memory.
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
    // The file may have grown since its size was taken; at most one buffer of 64 KiB is held
    // beyond the limit before the read is given up.
    if (bytes.size() > MaxBytes()) {
      problem = "larger than " + MaxBytesText();
      bytes.clear();
      return EReadResult::Failed;
    }
  }
  // Taken after the last read, so that the time covers writes made while the loop ran.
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

CConfigurationFile::EReadResult CConfigurationFile::Read(const CResolvedPath& file, std::string& bytes, SFileStamp& stamp,
                                                         std::string& problem) {
  return Read(file.Text(), bytes, stamp, problem);
}

bool CConfigurationFile::IsReadOnly(const QorString& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return true;
  // Opening for writing (and writing nothing) asks the file's access rights.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Only a refusal of access counts as read-only; other failures, such as a sharing violation, do
  // not.
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_ACCESS_DENIED;
  ::CloseHandle(file);
  return false;
}

bool CConfigurationFile::IsReadOnly(const CResolvedPath& file) { return file.Status().Exists() && IsReadOnly(file.Text()); }

bool CConfigurationFile::IsFolderReadOnly(const CResolvedPath& /*file*/) { return false; }

#endif
