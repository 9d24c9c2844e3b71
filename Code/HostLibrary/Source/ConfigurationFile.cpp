#include "ConfigurationFile.h"

#include <system_error>

#include "TextCodec.h"

#ifdef _WIN32

namespace {

std::string SystemMessage(DWORD code) {
  return std::system_category().message(static_cast<int>(code)) + " (error " + std::to_string(code) + ")";
}

}  // namespace

CConfigurationFile::EReadResult CConfigurationFile::Read(const WCHAR* path, std::string& bytes, std::string& problem) {
  bytes.clear();
  HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return EReadResult::Missing;
    problem = SystemMessage(error);
    return EReadResult::Failed;
  }
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      problem = SystemMessage(::GetLastError());
      ::CloseHandle(file);
      return EReadResult::Failed;
    }
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  ::CloseHandle(file);
  return EReadResult::Read;
}

bool CConfigurationFile::Replace(const WCHAR* path, const std::string& bytes, std::string& problem) {
  const QorString temporary = QorString(path) + TemporarySuffix();
  HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    problem = "the temporary file " + CTextCodec::ToUtf8(temporary) + " cannot be made: " +
              SystemMessage(::GetLastError());
    return false;
  }
  bool good = true;
  std::size_t done = 0;
  while (good && done < bytes.size()) {
    const std::size_t rest = bytes.size() - done;
    const DWORD chunk = rest > 0x100000 ? 0x100000 : static_cast<DWORD>(rest);
    DWORD put = 0;
    good = ::WriteFile(file, bytes.data() + done, chunk, &put, nullptr) && put > 0;
    done += put;
  }
  if (good) good = ::FlushFileBuffers(file) != FALSE;
  if (!good) problem = "the temporary file cannot be written: " + SystemMessage(::GetLastError());
  ::CloseHandle(file);
  if (good && !::MoveFileExW(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    problem = "the temporary file cannot replace the file: " + SystemMessage(::GetLastError());
    good = false;
  }
  if (!good) ::DeleteFileW(temporary.c_str());
  return good;
}

#else

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string SystemMessage(int code) { return std::generic_category().message(code); }

}  // namespace

CConfigurationFile::EReadResult CConfigurationFile::Read(const WCHAR* path, std::string& bytes, std::string& problem) {
  bytes.clear();
  const std::string native = CTextCodec::ToUtf8(path);
  const int file = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    const int error = errno;
    if (error == ENOENT) return EReadResult::Missing;
    problem = SystemMessage(error);
    return EReadResult::Failed;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = SystemMessage(errno);
      ::close(file);
      return EReadResult::Failed;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(file);
  return EReadResult::Read;
}

bool CConfigurationFile::Replace(const WCHAR* path, const std::string& bytes, std::string& problem) {
  const std::string target = CTextCodec::ToUtf8(path);
  const std::string temporary = target + CTextCodec::ToUtf8(TemporarySuffix());
  // The new file keeps the permissions of the one it replaces.
  mode_t mode = 0666;
  struct stat old {};
  const bool hadTarget = ::stat(target.c_str(), &old) == 0;
  if (hadTarget) mode = old.st_mode & 07777;
  const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (file < 0) {
    problem = "the temporary file " + temporary + " cannot be made: " + SystemMessage(errno);
    return false;
  }
  bool good = true;
  std::size_t done = 0;
  while (good && done < bytes.size()) {
    const ssize_t put = ::write(file, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    good = put > 0;
    if (good) done += static_cast<std::size_t>(put);
  }
  if (good && hadTarget) good = ::fchmod(file, mode) == 0;
  if (good) good = ::fsync(file) == 0;
  if (!good) problem = "the temporary file " + temporary + " cannot be written: " + SystemMessage(errno);
  if (::close(file) != 0 && good) {
    problem = "the temporary file " + temporary + " cannot be written: " + SystemMessage(errno);
    good = false;
  }
  if (good && ::rename(temporary.c_str(), target.c_str()) != 0) {
    problem = "the temporary file " + temporary + " cannot replace the file: " + SystemMessage(errno);
    good = false;
  }
  if (!good) ::unlink(temporary.c_str());
  return good;
}

#endif
