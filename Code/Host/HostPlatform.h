// What qorhost needs of the operating system beyond standard C++. This is the one file of qorhost
// whose implementation differs between Windows and other systems.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

class CHostPlatform {
 public:
  // The command line as UTF-8 texts, the program first. On Windows argv is in the ANSI code page, so
  // the texts come from the wide command line there.
  static std::vector<std::string> Arguments(int argc, char** argv);
  // The folder of the running program (UTF-8), where the default module is looked for.
  static std::string ExecutableFolder();
  // The version in a module's version resource ("1.5.0.57512"); empty where the platform keeps no
  // version resources in modules (everywhere but Windows) or the module has none.
  static std::string ModuleVersion(const std::string& path);
  // True when the stream is a terminal (or console), where a live progress line can be redrawn.
  static bool IsTerminal(std::FILE* stream);
  // Lets a console show the UTF-8 that qorhost writes, until qorhost ends.
  static void PrepareConsole();
  // From here on Ctrl-C, SIGTERM and SIGHUP (where there is one) only ask the program to stop, and a
  // write to a pipe without reader fails instead of killing the program:
  // InterruptRequested turns true and StopSignal tells which signal came first. A further one ends
  // nothing: it prints on standard error that the files are being finished.
  static void InstallInterruptHandler();
  static bool InterruptRequested();
  // The main thread: sleeps until a stop signal comes, WakeWaiter is called (also before this call,
  // since the last wait) or milliseconds have passed, whichever is first. Without the interrupt
  // handler installed only the time and WakeWaiter end it.
  static void WaitForStopSignal(int64_t milliseconds);
  // Any thread: ends the present or next WaitForStopSignal at once.
  static void WakeWaiter();

  // The wall clock (the system's real-time clock, which the user may set and NTP may step): 100 ns
  // units since 1970-01-01 00:00:00 UTC.
  static int64_t WallClockNow();
  // unixSeconds as a calendar date and time, in the local time zone or in UTC; false when the C
  // library cannot convert it.
  static bool CalendarTime(int64_t unixSeconds, bool local, std::tm& out);
  // The operating system's name and version, e.g. "Linux 6.1.0-18-amd64" or "Windows 10.0.19045".
  static std::string OperatingSystemName();
  // The first stop signal's number (SIGINT, SIGTERM, SIGHUP), 0 while none came.
  static int StopSignal();
  // "Ctrl-C", "SIGTERM", "SIGHUP": for messages.
  static const char* SignalName(int signal);
  // The exit code of a program ended by the signal: 128 + its number on POSIX, as shells report it.
  static int ExitCodeOf(int signal);
  // True when both paths lead to one existing file (device and inode; volume and file index on
  // Windows), through whatever links.
  static bool SameFile(const std::string& a, const std::string& b);
  // True when the path leads to the file, pipe or terminal that standard output is.
  static bool IsStandardOutput(const std::string& path);
  // True when two names of files in one folder name the same file as the system resolves names:
  // byte for byte on POSIX; on Windows without their trailing dots and spaces and regardless of case.
  static bool SameName(const std::string& a, const std::string& b);
  // Standard output takes bytes as they are (no line-end translation on Windows): for a binary or
  // CSV output written to "-".
  static void SetBinaryStandardOutput();
  // count bytes from the system's random source (getrandom, RtlGenRandom); false when it gave none.
  static bool RandomBytes(uint8_t* bytes, std::size_t count);
};
