// CHostCommands: runs the command that the command line names. Failures throw CHostError with the
// step that failed and its result code.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>

#include "CommandLine.h"
#include "ModuleDriver.h"

class CHostCommands {
 public:
  explicit CHostCommands(const SHostOptions& options);
  void Run();

  // The module to load: --module, or the one built beside qorhost.
  static std::string ModulePath(const SHostOptions& options);
  // One hardware step with its progress shown. Throws CHostError when it fails or stopped on
  // Ctrl-C; a step that completed although a stop was asked for tells so and returns.
  // progress: where its progress goes (standard error when standard output carries a file).
  static void RunStep(CModuleDriver& driver, EHardwareStep step, const std::string& configuration,
                      std::FILE* progress = stdout);

 private:
  // qorhost --version: qorhost's, the host library's and the module's version.
  void PrintVersion();
  void RunHardwareStep(EHardwareStep step);
  void Show();

  const SHostOptions& m_options;
};
