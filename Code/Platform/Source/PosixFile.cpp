// The Windows file functions on POSIX: read-only access to existing files, as the plug-in uses them.
//
// A HANDLE is a FileHandle object (below) allocated with new; INVALID_HANDLE_VALUE and null are never
// valid. The file descriptor is owned by the object and closed by its destructor, so CloseHandle is a
// plain delete.
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "Platform/PosixWinApi.h"

namespace {

// Tags the objects that this file hands out, so that a stray pointer (or a handle closed twice, as
// far as the memory still holds the tag) is refused rather than used.
constexpr uint32_t kFileHandleMagic = 0x46494C45u;  // "FILE"

class FileHandle {
 public:
  explicit FileHandle(int fd) : m_magic(kFileHandleMagic), m_fd(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    m_magic = 0;
    if (m_fd >= 0) ::close(m_fd);
  }

  bool IsValid() const { return m_magic == kFileHandleMagic && m_fd >= 0; }
  int Fd() const { return m_fd; }

 private:
  uint32_t m_magic;
  int m_fd;
};

FileHandle* FromHandle(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  FileHandle* file = static_cast<FileHandle*>(handle);
  return file->IsValid() ? file : nullptr;
}

// UTF-16 to UTF-8 into a fixed buffer (a path never needs more than PATH_MAX bytes). Unpaired
// surrogates make the name unusable: false, as for a name that does not fit.
bool Utf16ToUtf8(LPCWSTR text, char* out, size_t capacity) {
  size_t used = 0;
  auto put = [&](unsigned char byte) {
    if (used + 1 >= capacity) return false;  // keep room for the terminator
    out[used++] = static_cast<char>(byte);
    return true;
  };
  for (size_t i = 0; text[i] != 0; ++i) {
    uint32_t codePoint = text[i];
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
      const uint32_t low = text[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return false;
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
      return false;
    }
    bool ok;
    if (codePoint < 0x80) {
      ok = put(static_cast<unsigned char>(codePoint));
    } else if (codePoint < 0x800) {
      ok = put(static_cast<unsigned char>(0xC0 | (codePoint >> 6))) &&
           put(static_cast<unsigned char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
      ok = put(static_cast<unsigned char>(0xE0 | (codePoint >> 12))) &&
           put(static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F))) &&
           put(static_cast<unsigned char>(0x80 | (codePoint & 0x3F)));
    } else {
      ok = put(static_cast<unsigned char>(0xF0 | (codePoint >> 18))) &&
           put(static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F))) &&
           put(static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F))) &&
           put(static_cast<unsigned char>(0x80 | (codePoint & 0x3F)));
    }
    if (!ok) return false;
  }
  out[used] = 0;
  return true;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  // POSIX has no share modes: other processes may always open and write the file, which is what
  // FILE_SHARE_READ | FILE_SHARE_WRITE asks for. Security attributes have no counterpart either.
  (void)shareMode;
  (void)securityAttributes;
  (void)flagsAndAttributes;
  if (fileName == nullptr || desiredAccess != GENERIC_READ || creationDisposition != OPEN_EXISTING ||
      templateFile != nullptr) {
    return INVALID_HANDLE_VALUE;
  }
  char path[4096];
  if (!Utf16ToUtf8(fileName, path, sizeof path) || path[0] == 0) return INVALID_HANDLE_VALUE;

  // Opened without blocking, as CreateFileW never waits: a plain open of a FIFO would wait for a
  // writer, for ever if none comes. Reads then block again, as ReadFile on a synchronous handle does.
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return INVALID_HANDLE_VALUE;
  }

  // Windows opens no directories with these flags.
  struct stat status;
  if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    ::close(fd);
    return INVALID_HANDLE_VALUE;
  }
  FileHandle* file = new (std::nothrow) FileHandle(fd);
  if (file == nullptr) {
    ::close(fd);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  if (bytesRead != nullptr) *bytesRead = 0;
  FileHandle* file = FromHandle(handle);
  if (file == nullptr || overlapped != nullptr || (buffer == nullptr && bytesToRead != 0)) return FALSE;

  // read() may return fewer bytes than asked before the end of the file (signals, pipes): keep
  // reading until the request is met or read() reports the end.
  unsigned char* out = static_cast<unsigned char*>(buffer);
  DWORD total = 0;
  while (total < bytesToRead) {
    const ssize_t got = ::read(file->Fd(), out + total, bytesToRead - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (bytesRead != nullptr) *bytesRead = total;
      return FALSE;
    }
    if (got == 0) break;
    total += static_cast<DWORD>(got);
  }
  if (bytesRead != nullptr) *bytesRead = total;
  return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod) {
  FileHandle* file = FromHandle(handle);
  if (file == nullptr) return INVALID_SET_FILE_POINTER;

  // Without a high part the distance is a signed 32-bit value; with one, the two halves form a
  // signed 64-bit distance.
  int64_t distance = distanceToMove;
  if (distanceToMoveHigh != nullptr) {
    distance = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceToMoveHigh)) << 32) |
                                    static_cast<uint32_t>(distanceToMove));
  }
  // The target is worked out first, so that a move that fails leaves the pointer where it was.
  int64_t origin;
  switch (moveMethod) {
    case FILE_BEGIN:
      origin = 0;
      break;
    case FILE_CURRENT: {
      const off_t current = ::lseek(file->Fd(), 0, SEEK_CUR);
      if (current < 0) return INVALID_SET_FILE_POINTER;
      origin = current;
      break;
    }
    case FILE_END: {
      struct stat status;
      if (::fstat(file->Fd(), &status) != 0) return INVALID_SET_FILE_POINTER;
      origin = status.st_size;
      break;
    }
    default:
      return INVALID_SET_FILE_POINTER;
  }
  // Both terms are far below 2^62 in magnitude for any real file, so the sum cannot overflow.
  const int64_t target = origin + distance;
  if (target < 0) return INVALID_SET_FILE_POINTER;  // Windows refuses a negative position
  // Without a high part, a position that the low part alone cannot express is an error.
  if (distanceToMoveHigh == nullptr && target > static_cast<int64_t>(0xFFFFFFFFu)) return INVALID_SET_FILE_POINTER;
  if (::lseek(file->Fd(), static_cast<off_t>(target), SEEK_SET) < 0) return INVALID_SET_FILE_POINTER;

  const uint64_t position = static_cast<uint64_t>(target);
  if (distanceToMoveHigh != nullptr) *distanceToMoveHigh = static_cast<LONG>(static_cast<uint32_t>(position >> 32));
  return static_cast<DWORD>(position & 0xFFFFFFFFu);
}

DWORD GetFileSize(HANDLE handle, LPDWORD fileSizeHigh) {
  FileHandle* file = FromHandle(handle);
  if (file == nullptr) return INVALID_FILE_SIZE;
  struct stat status;
  if (::fstat(file->Fd(), &status) != 0) return INVALID_FILE_SIZE;
  const uint64_t size = static_cast<uint64_t>(status.st_size);
  if (fileSizeHigh != nullptr) *fileSizeHigh = static_cast<DWORD>(size >> 32);
  return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL CloseHandle(HANDLE handle) {
  FileHandle* file = FromHandle(handle);
  if (file == nullptr) return FALSE;
  delete file;
  return TRUE;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }
