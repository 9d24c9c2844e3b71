#include "HostPlatform.h"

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

void OnStopSignal(int signal) {
  int none = 0;
  // A later signal changes nothing: the run is already being stopped and its files finished, which
  // ending the program now would lose.
  if (!g_stopSignal.compare_exchange_strong(none, signal)) WriteNote();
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

#endif

void CHostPlatform::InstallInterruptHandler() {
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
