// rand_s (RandomBytes): declared by the C library only with this, before its first header.
#ifdef _WIN32
#  define _CRT_RAND_S
#endif
#include "HostPlatform.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>

#ifdef _WIN32
// windows.h first: shellapi.h builds on it.
#  include <windows.h>
#  include <io.h>
#  include <shellapi.h>
#  include <winver.h>
#  include <fcntl.h>
#else
#  include <fcntl.h>
#  include <poll.h>
#  include <sys/random.h>
#  include <sys/stat.h>
#  include <sys/utsname.h>
#  include <time.h>
#  include <unistd.h>
#endif

namespace {

// The first stop signal's number; 0 while none came.
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal is stored from a signal handler");

// The signals that ask qorhost to stop. Windows raises SIGBREAK for Ctrl-Break.
constexpr int kStopSignals[] = {
    SIGINT, SIGTERM,
#if defined(SIGHUP) && !defined(_WIN32)
    SIGHUP,
#endif
#ifdef SIGBREAK
    SIGBREAK,
#endif
};

constexpr char kFinishingNote[] = "qorhost: stopping; the files are being finished, one moment\n";

void WriteNote() {
  // Only what is safe inside a signal handler: one unbuffered write.
#ifdef _WIN32
  ::_write(2, kFinishingNote, sizeof kFinishingNote - 1);
#else
  const ssize_t ignored = ::write(2, kFinishingNote, sizeof kFinishingNote - 1);
  (void)ignored;
#endif
}

// What WaitForStopSignal sleeps on, and what a stop signal and WakeWaiter wake it with: an event on
// Windows (where the C library runs a signal handler on a thread of its own), a pipe elsewhere (a
// write to it is safe inside a signal handler). Made once, before the handler is installed.
class CWaker {
 public:
  CWaker();
  void Wake() noexcept;
  void Wait(int64_t milliseconds);

 private:
#ifdef _WIN32
  HANDLE m_event = nullptr;
#else
  int m_read = -1;
  int m_write = -1;
#endif
};

CWaker& Waker() {
  static CWaker waker;
  return waker;
}

// Set once the waker exists, so that a signal handler never makes it.
std::atomic<CWaker*> g_waker{nullptr};

void OnStopSignal(int signal) {
  int none = 0;
  // A later signal changes nothing: the run is already being stopped and its files finished, which
  // ending the program now would lose.
  if (!g_stopSignal.compare_exchange_strong(none, signal)) WriteNote();
  if (CWaker* waker = g_waker.load()) waker->Wake();
  // Windows resets the handler before calling it.
  std::signal(signal, &OnStopSignal);
}

#ifdef _WIN32

std::string Utf8FromWide(const wchar_t* text) {
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return std::string();
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], bytes, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(bytes) - 1);
  return out;
}

struct SLocalFree {
  void operator()(LPWSTR* block) const { ::LocalFree(block); }
};

// FILETIME counts 100 ns units since 1601-01-01 UTC.
constexpr int64_t kFileTimeAtUnixEpoch = 116444736000000000LL;

// RtlGetVersion tells the real version; GetVersionEx tells a program without a manifest 6.2.
using FRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);

#endif

}  // namespace

#ifdef _WIN32

std::vector<std::string> CHostPlatform::Arguments(int argc, char** argv) {
  int count = 0;
  const std::unique_ptr<LPWSTR, SLocalFree> wide(::CommandLineToArgvW(::GetCommandLineW(), &count));
  std::vector<std::string> arguments;
  if (!wide) {
    arguments.assign(argv, argv + argc);
    return arguments;
  }
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide.get()[i]));
  return arguments;
}

std::string CHostPlatform::ExecutableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) return ".";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return Utf8FromWide(std::filesystem::path(path).parent_path().c_str());
}

bool CHostPlatform::IsTerminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

int64_t CHostPlatform::WallClockNow() {
  // GetSystemTimePreciseAsFileTime (Windows 8 on) is looked up, so that qorhost still starts on
  // Windows 7, where the clock of GetSystemTimeAsFileTime advances in steps of the timer tick.
  using FGetSystemTime = void(WINAPI*)(FILETIME*);
  static const FGetSystemTime getTime = [] {
    const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    const FARPROC precise = kernel32 != nullptr ? ::GetProcAddress(kernel32, "GetSystemTimePreciseAsFileTime") : nullptr;
    return precise != nullptr ? reinterpret_cast<FGetSystemTime>(reinterpret_cast<void*>(precise))
                              : &::GetSystemTimeAsFileTime;
  }();
  FILETIME now;
  getTime(&now);
  const int64_t units = static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
  return units - kFileTimeAtUnixEpoch;
}

bool CHostPlatform::CalendarTime(int64_t unixSeconds, bool local, std::tm& out) {
  const __time64_t seconds = static_cast<__time64_t>(unixSeconds);
  return (local ? ::_localtime64_s(&out, &seconds) : ::_gmtime64_s(&out, &seconds)) == 0;
}

std::string CHostPlatform::OperatingSystemName() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto getVersion =
      ntdll != nullptr ? reinterpret_cast<FRtlGetVersion>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                       : nullptr;
  if (getVersion == nullptr || getVersion(&version) != 0) return "Windows";
  return "Windows " + std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) + "." +
         std::to_string(version.dwBuildNumber);
}

std::string CHostPlatform::ModuleVersion(const std::string& path) {
  const std::wstring wide = std::filesystem::u8path(path).wstring();
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(wide.c_str(), &ignored);
  if (size == 0) return std::string();
  std::vector<unsigned char> block(size);
  if (!::GetFileVersionInfoW(wide.c_str(), 0, size, block.data())) return std::string();
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr) {
    return std::string();
  }
  return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
}

void CHostPlatform::PrepareConsole() {
  // The code page belongs to the console, which outlives qorhost: it is given back at exit.
  static const UINT previous = ::GetConsoleOutputCP();
  if (previous == 0 || previous == CP_UTF8) return;
  ::SetConsoleOutputCP(CP_UTF8);
  std::atexit([] { ::SetConsoleOutputCP(previous); });
}

namespace {

struct SFileId {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
  bool operator==(const SFileId& other) const {
    return volume == other.volume && high == other.high && low == other.low;
  }
};

bool IdOfHandle(HANDLE handle, SFileId& id) {
  BY_HANDLE_FILE_INFORMATION information;
  if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &information)) return false;
  id.volume = information.dwVolumeSerialNumber;
  id.high = information.nFileIndexHigh;
  id.low = information.nFileIndexLow;
  return true;
}

bool IdOfPath(const std::string& path, SFileId& id) {
  const std::wstring wide = std::filesystem::u8path(path).wstring();
  const HANDLE file = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool known = IdOfHandle(file, id);
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  return known;
}

}  // namespace

bool CHostPlatform::SameFile(const std::string& a, const std::string& b) {
  SFileId idA;
  SFileId idB;
  return IdOfPath(a, idA) && IdOfPath(b, idB) && idA == idB;
}

bool CHostPlatform::SameName(const std::string& a, const std::string& b) {
  auto resolved = [](const std::string& name) {
    std::wstring wide = std::filesystem::u8path(name).wstring();
    while (!wide.empty() && (wide.back() == L'.' || wide.back() == L' ')) wide.pop_back();
    if (!wide.empty()) {
      ::CharUpperBuffW(&wide[0], static_cast<DWORD>(wide.size()));
    }
    return wide;
  };
  return resolved(a) == resolved(b);
}

bool CHostPlatform::IsStandardOutput(const std::string& path) {
  SFileId output;
  SFileId file;
  return IdOfHandle(::GetStdHandle(STD_OUTPUT_HANDLE), output) && IdOfPath(path, file) && output == file;
}

#else

std::vector<std::string> CHostPlatform::Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::string CHostPlatform::ExecutableFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : program.parent_path().string();
}

bool CHostPlatform::IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

std::string CHostPlatform::ModuleVersion(const std::string&) { return std::string(); }

void CHostPlatform::PrepareConsole() {}

int64_t CHostPlatform::WallClockNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
}

bool CHostPlatform::CalendarTime(int64_t unixSeconds, bool local, std::tm& out) {
  const time_t seconds = static_cast<time_t>(unixSeconds);
  return (local ? ::localtime_r(&seconds, &out) : ::gmtime_r(&seconds, &out)) != nullptr;
}

std::string CHostPlatform::OperatingSystemName() {
  utsname name{};
  if (::uname(&name) != 0) return "unknown";
  return std::string(name.sysname) + " " + name.release;
}

bool CHostPlatform::SameFile(const std::string& a, const std::string& b) {
  struct stat statusA {};
  struct stat statusB {};
  return ::stat(a.c_str(), &statusA) == 0 && ::stat(b.c_str(), &statusB) == 0 && statusA.st_dev == statusB.st_dev &&
         statusA.st_ino == statusB.st_ino;
}

bool CHostPlatform::SameName(const std::string& a, const std::string& b) { return a == b; }

bool CHostPlatform::IsStandardOutput(const std::string& path) {
  struct stat output {};
  struct stat file {};
  return ::fstat(STDOUT_FILENO, &output) == 0 && ::stat(path.c_str(), &file) == 0 && output.st_dev == file.st_dev &&
         output.st_ino == file.st_ino;
}

#endif

#ifdef _WIN32

CWaker::CWaker() : m_event(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

void CWaker::Wake() noexcept {
  if (m_event != nullptr) ::SetEvent(m_event);
}

void CWaker::Wait(int64_t milliseconds) {
  const DWORD timeout = static_cast<DWORD>(std::min<int64_t>(std::max<int64_t>(milliseconds, 0), INFINITE - 1));
  if (m_event != nullptr) {
    ::WaitForSingleObject(m_event, timeout);
  } else {
    ::Sleep(timeout);
  }
}

#else

CWaker::CWaker() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  m_read = ends[0];
  m_write = ends[1];
}

void CWaker::Wake() noexcept {
  if (m_write < 0) return;
  const char byte = 1;
  // A full pipe is awake already.
  const ssize_t ignored = ::write(m_write, &byte, 1);
  (void)ignored;
}

void CWaker::Wait(int64_t milliseconds) {
  const int timeout = static_cast<int>(std::min<int64_t>(std::max<int64_t>(milliseconds, 0), INT32_MAX));
  if (m_read < 0) {
    ::poll(nullptr, 0, timeout);
    return;
  }
  pollfd ready{m_read, POLLIN, 0};
  if (::poll(&ready, 1, timeout) <= 0) return;
  char bytes[64];
  while (::read(m_read, bytes, sizeof bytes) > 0) {
  }
}

#endif

void CHostPlatform::WaitForStopSignal(int64_t milliseconds) {
  if (InterruptRequested()) return;
  Waker().Wait(milliseconds);
}

void CHostPlatform::WakeWaiter() { Waker().Wake(); }

void CHostPlatform::InstallInterruptHandler() {
  g_waker.store(&Waker());
  for (const int signal : kStopSignals) std::signal(signal, &OnStopSignal);
#ifndef _WIN32
  // A pipe whose reader went away ("qorhost acquire ... --csv - | head") fails the write with EPIPE,
  // which ends the run through its steps like a full disk, instead of killing the program mid-file.
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool CHostPlatform::InterruptRequested() { return g_stopSignal.load() != 0; }

int CHostPlatform::StopSignal() { return g_stopSignal.load(); }

const char* CHostPlatform::SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "Ctrl-C";
    case SIGTERM:
      return "SIGTERM";
#if defined(SIGHUP) && !defined(_WIN32)
    case SIGHUP:
      return "SIGHUP";
#endif
#ifdef SIGBREAK
    case SIGBREAK:
      return "Ctrl-Break";
#endif
    default:
      return "a signal";
  }
}

int CHostPlatform::ExitCodeOf(int signal) { return 128 + signal; }

void CHostPlatform::SetBinaryStandardOutput() {
#ifdef _WIN32
  std::fflush(stdout);
  ::_setmode(::_fileno(stdout), _O_BINARY);
#endif
}

bool CHostPlatform::RandomBytes(uint8_t* bytes, std::size_t count) {
#ifdef _WIN32
  // rand_s draws from RtlGenRandom, 32 bits at a time.
  for (std::size_t i = 0; i < count; ++i) {
    unsigned int value = 0;
    if (::rand_s(&value) != 0) return false;
    bytes[i] = static_cast<uint8_t>(value);
  }
  return true;
#else
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::getrandom(bytes + done, count - done, 0);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
#endif
}
