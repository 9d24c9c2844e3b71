#include "HostCommands.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "Acquisition.h"
#include "CsvReader.h"
#include "DescribeCommand.h"
#include "HelpText.h"
#include "HostConfiguration.h"
#include "HostError.h"
#include "HostPlatform.h"
#include "ProgressDisplay.h"
#include "ResultCode.h"
#include "TraceOutput.h"
#include "TreePrinter.h"

#ifndef QORHOST_VERSION
#  error "QORHOST_VERSION is the project's version (set by CMake)"
#endif

#ifndef QORHOST_MODULE_FILE_NAME
#  error "QORHOST_MODULE_FILE_NAME names the plug-in module's file (set by CMake)"
#endif

CHostCommands::CHostCommands(const SHostOptions& options) : m_options(options) {}

std::string CHostCommands::ModulePath(const SHostOptions& options) {
  if (!options.modulePath.empty()) return options.modulePath;
  return (std::filesystem::u8path(CHostPlatform::ExecutableFolder()) / QORHOST_MODULE_FILE_NAME).u8string();
}

void CHostCommands::PrintVersion() {
  const std::string module = ModulePath(m_options);
  const std::string moduleVersion = CHostPlatform::ModuleVersion(module);
  std::cout << "qorhost " << QORHOST_VERSION << "\n"
            << "host library " << QORHOST_HOST_LIBRARY << "\n"
            << "module " << module << ": "
            << (!moduleVersion.empty() ? "version " + moduleVersion
                                       : std::string("no version resource (modules carry one on Windows)"))
            << "\n";
}

void CHostCommands::Run() {
  if (m_options.version) return PrintVersion();
  std::unique_ptr<CTraceOutput> trace;
  if (m_options.trace) trace.reset(new CTraceOutput);
  switch (m_options.command) {
    case ECommand::Help:
      std::cout << CHelpText::For(m_options.helpFor) << CHelpText::CommonOptions(m_options.helpFor);
      return;
    case ECommand::New:
      CHostConfiguration::CreateEmpty(m_options.configuration);
      std::cout << "Wrote the empty configuration " << m_options.configuration << "\n";
      return;
    case ECommand::Detect:
      return RunHardwareStep(EHardwareStep::Detect);
    case ECommand::Init:
      return RunHardwareStep(EHardwareStep::Init);
    case ECommand::Reset:
      return RunHardwareStep(EHardwareStep::Reset);
    case ECommand::Sync:
      return RunHardwareStep(EHardwareStep::Sync);
    case ECommand::Show:
      return Show();
    case ECommand::Acquire:
      return CAcquisition(m_options, CAcquisition::WritesToStandardOutput(m_options) ? std::cerr : std::cout).Run();
    case ECommand::Report:
      return CCsvReader(m_options).Run();
    case ECommand::Describe:
      return CDescribeCommand(m_options, m_options.dbcPath == "-" ? std::cerr : std::cout).Run();
  }
}

void CHostCommands::RunHardwareStep(EHardwareStep step) {
  // Loading the file first gives the host library's exact message for a file the step would refuse.
  CHostConfiguration::Load(m_options.configuration);
  // The step saves the file when it ends: a file it cannot save is refused before the step's wait.
  CHostConfiguration::RequireWritable(m_options.configuration, CCommandLine::NameOf(m_options.command),
                                      CModuleDriver::EntryNameOf(step));
  CHostPlatform::InstallInterruptHandler();
  CModuleDriver driver(ModulePath(m_options));
  RunStep(driver, step, m_options.configuration);
}

void CHostCommands::RunStep(CModuleDriver& driver, EHardwareStep step, const std::string& configuration,
                            std::FILE* out) {
  CProgressDisplay progress(out, CHostPlatform::IsTerminal(out));
  driver.SetProgressSink(&progress);
  driver.SetStopQuery(&CHostPlatform::InterruptRequested);
  const std::string entry = CModuleDriver::EntryNameOf(step);
  progress.BeginStep(entry);
  const HRESULT result = driver.RunStep(step, configuration);
  driver.SetProgressSink(nullptr);
  if (CModuleDriver::StepStoppedOnRequest(result)) {
    progress.EndStep("stopped");
    const int signal = CHostPlatform::StopSignal() != 0 ? CHostPlatform::StopSignal() : SIGINT;
    throw CHostError(static_cast<EExitCode>(CHostPlatform::ExitCodeOf(signal)),
                     entry + " stopped on " + CHostPlatform::SignalName(signal) + ": " + CResultCode::Format(result));
  }
  if (CModuleDriver::StepFailed(step, result)) {
    progress.EndStep("failed");
    // The step's own load or save in the host library says why, when it was that which failed.
    const std::string reason = CHostConfiguration::LastLibraryMessage();
    throw CHostError(EExitCode::Failure,
                     entry + " failed with " + CResultCode::Format(result) + (reason.empty() ? "" : ": " + reason));
  }
  progress.EndStep("done");
  const int signal = CHostPlatform::StopSignal();
  if (signal != 0) {
    // The step completed (and saved what it does save): the stop request came too late for it.
    std::fprintf(out, "%s completed before the plug-in saw the stop request (%s)\n", entry.c_str(),
                 CHostPlatform::SignalName(signal));
    std::fflush(out);
  }
}

void CHostCommands::Show() {
  const SConfigurationTree tree = CHostConfiguration::Load(m_options.configuration);
  if (m_options.json) {
    CTreePrinter::PrintJson(std::cout, tree, CHostConfiguration::DriverId());
  } else {
    CTreePrinter::PrintTable(std::cout, tree);
  }
}
