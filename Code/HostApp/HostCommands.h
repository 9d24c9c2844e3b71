// CHostCommands: runs the command that the command line names, through the host core, and renders
// what the core reports. Failures throw CHostError with the core's message and exit code.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>

#include "CommandLine.h"
#include "ModuleDriver.h"
#include "QorHost/HostRequest.h"
#include "QorHost/HostResult.h"

class CHostCommands {
 public:
  explicit CHostCommands(const SHostOptions& options);
  void Run();

  // The module to load: --module, or the one built beside qorhost.
  static std::string ModulePath(const SHostOptions& options);
  // The acquisition that acquire's options ask for.
  static SAcquisitionRequest AcquisitionRequestOf(const SHostOptions& options);
  // Messages and the summary go to standard error when an output is written to standard output.
  static bool WritesToStandardOutput(const SHostOptions& options);
  // One hardware step of a loaded module with its progress shown. Throws CHostError when it fails or
  // stopped on Ctrl-C; a step that completed although a stop was asked for tells so and returns.
  // progress: where its progress goes (standard error when standard output carries a file).
  static void RunStep(CModuleDriver& driver, EHardwareStep step, const std::string& configuration,
                      std::FILE* progress = stdout);
  // Throws the failure of a core call as CHostError.
  static void Require(const SHostResult& result);

 private:
  // qorhost --version: qorhost's, the host library's and the module's version.
  void PrintVersion();
  void RunHardwareStep(EHardwareStep step);
  void Show();
  void Acquire();
  void Report();

  const SHostOptions& m_options;
};
