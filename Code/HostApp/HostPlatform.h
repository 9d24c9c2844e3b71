// What qorhost needs of the operating system beyond standard C++. This is the one file of qorhost
// whose implementation differs between Windows and other systems.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class CHostPlatform {
 public:
  // The command line as UTF-8 texts, the program first. On Windows argv is in the ANSI code page, so
  // the texts come from the wide command line there.
  static std::vector<std::string> Arguments(int argc, char** argv);
  // The folder of the running program (UTF-8), where the default module is looked for.
  static std::string ExecutableFolder();
  // True when the stream is a terminal (or console), where a live progress line can be redrawn.
  static bool IsTerminal(std::FILE* stream);
  // Lets a console show the UTF-8 that qorhost writes, until qorhost ends.
  static void PrepareConsole();
  // From here on the first Ctrl-C only sets InterruptRequested; a second one ends the program.
  static void InstallInterruptHandler();
  static bool InterruptRequested();
};
