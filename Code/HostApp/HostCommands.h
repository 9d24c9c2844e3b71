// CHostCommands: runs the command that the command line names. Failures throw CHostError with the
// step that failed and its result code.
#pragma once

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
  // One hardware step with its progress shown. Throws CHostError when it fails, when it stopped on
  // Ctrl-C, and when Ctrl-C came while it could not be stopped.
  static void RunStep(CModuleDriver& driver, EHardwareStep step, const std::string& configuration);

 private:
  void RunHardwareStep(EHardwareStep step);
  void Show();

  const SHostOptions& m_options;
};
