/*
 * Carries out one qorhost command. Run looks at the version flag first, then picks the handler of
 * the command, which fills a request from the options and passes it to CHostCore. The core answers
 * with an SHostResult, and Require turns a failed one into a CHostError, so whatever follows a
 * Require runs on success. Handlers whose file can go to standard output move their messages to
 * standard error then. The hardware commands and acquire install the interrupt handler before
 * their work begins.
 */
#include "HostCommands.h"

#include <cstdio>
#include <iostream>
#include <memory>

#include "AcquisitionView.h"
#include "DescribeCommand.h"
#include "HardwareStep.h"
#include "HelpText.h"
#include "HostError.h"
#include "HostPlatform.h"
#include "LiveRun.h"
#include "OutputFile.h"
#include "QorHost/HostCore.h"
#include "HostText.h"
#include "StepView.h"
#include "TraceOutput.h"
#include "TreePrinter.h"

#ifndef QORHOST_VERSION
#  error "QORHOST_VERSION is the project's version (set by CMake)"
#endif

// The options are held by reference, so they must outlive this object.
CHostCommands::CHostCommands(const SHostOptions& options) : m_options(options) {}

std::string CHostCommands::ModulePath(const SHostOptions& options) {
  if (!options.modulePath.empty()) return options.modulePath;
  return CHostCore::ModuleBeside(CHostPlatform::ExecutableFolder());
}

// The options of the live page are not copied: CLiveRun reads the host and port from SHostOptions
// itself.
SAcquisitionRequest CHostCommands::AcquisitionRequestOf(const SHostOptions& options) {
  SAcquisitionRequest request;
  request.configuration = options.configuration;
  request.modulePath = ModulePath(options);
  request.seconds = options.seconds;
  request.writes = options.writes;
  request.simulated = options.simulated;
  request.hasStart = options.hasStart;
  request.startTicks = options.startTicks;
  request.csvPath = options.csvPath;
  request.candumpPath = options.candumpPath;
  request.candumpNames = options.candumpNames;
  request.pcapPath = options.pcapPath;
  request.npzPath = options.npzPath;
  request.reportPath = options.reportPath;
  return request;
}

bool CHostCommands::WritesToStandardOutput(const SHostOptions& options) {
  // Walks pointers, so the five paths are not copied; one match is enough.
  for (const std::string* path :
       {&options.csvPath, &options.candumpPath, &options.pcapPath, &options.npzPath, &options.reportPath}) {
    if (*path == COutputFile::kStandardOutput) return true;
  }
  return false;
}

void CHostCommands::Require(const SHostResult& result) {
  // The code is cast, not mapped, so the core's codes must keep the numbers of EExitCode: a 2 ends
  // as Usage, a 130 as Interrupted.
  if (!result.Ok()) throw CHostError(static_cast<EExitCode>(result.code), result.message);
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
  // --version wins over whatever command was given, and starts no trace.
  if (m_options.version) return PrintVersion();
  // Lives until Run returns or throws, so the trace spans the whole command.
  std::unique_ptr<CTraceOutput> trace;
  if (m_options.trace) trace.reset(new CTraceOutput);
  switch (m_options.command) {
    case ECommand::Help:
      std::cout << CHelpText::For(m_options.helpFor) << CHelpText::CommonOptions(m_options.helpFor);
      return;
    case ECommand::New:
      Require(CHostCore::CreateConfiguration(m_options.configuration));
      std::cout << "Wrote the empty configuration " << CHostText::Escaped(m_options.configuration) << "\n";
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
      return Acquire();
    case ECommand::Report:
      return Report();
    case ECommand::Describe:
      // A dbcPath of "-" means the file itself takes standard output, so the command gets standard
      // error as its stream.
      return CDescribeCommand(m_options, m_options.dbcPath == "-" ? std::cerr : std::cout).Run();
  }
}

void CHostCommands::RunHardwareStep(EHardwareStep step) {
  // Must come before the step: from here the first Ctrl-C sets a flag instead of ending the
  // program in the middle of the hardware work.
  CHostPlatform::InstallInterruptHandler();
  CStepView view(stdout);
  Require(CHostCore::RunStep(step, m_options.configuration, ModulePath(m_options), view));
}

void CHostCommands::RunStep(CModuleDriver& driver, EHardwareStep step, const std::string& configuration,
                            std::FILE* out) {
  // Works on a driver that the caller has already loaded, where RunHardwareStep passes a module
  // path to the core.
  CStepView view(out);
  CHardwareStep::Run(driver, step, configuration, view);
}

void CHostCommands::Show() {
  SConfigurationTree tree;
  Require(CHostCore::Show(m_options.configuration, tree));
  if (m_options.json) {
    CTreePrinter::PrintJson(std::cout, tree, CHostCore::DriverId());
  } else {
    CTreePrinter::PrintTable(std::cout, tree);
  }
}

void CHostCommands::Acquire() {
  // From here on Ctrl-C, SIGTERM and SIGHUP end the run through its steps, so that no temporary file
  // stays behind.
  CHostPlatform::InstallInterruptHandler();
  // Chosen once and used for the view and for the live page's address alike, so neither gets mixed
  // into a file on standard output.
  std::ostream& out = WritesToStandardOutput(m_options) ? std::cerr : std::cout;
  CAcquisitionView view(out);
  if (m_options.live) return Require(CLiveRun::Run(m_options, AcquisitionRequestOf(m_options), view, out));
  Require(CHostCore::Acquire(AcquisitionRequestOf(m_options), view));
}

void CHostCommands::Report() {
  SReportRequest request;
  // For this command m_options.configuration holds the CSV to read; the configuration that names
  // its channels comes from reportConfiguration.
  request.csvPath = m_options.configuration;
  request.reportPath = m_options.reportPath;
  request.configuration = m_options.reportConfiguration;
  request.notices = &std::cerr;
  SReportOutcome outcome;
  Require(CHostCore::Report(request, outcome));
  // With the page on standard output, the message goes beside it.
  (request.reportPath == COutputFile::kStandardOutput ? std::cerr : std::cout) << "Wrote " << outcome.written << "\n";
  // Rows left out are told on standard error and do not change the exit code, as the page has been
  // written by then. One unknown row of channel 7 reads "1 row left out: ... does not hold channel
  // 7".
  if (outcome.unknownRows > 0) {
    std::cerr << "qorhost report: " << outcome.unknownRows << (outcome.unknownRows == 1 ? " row" : " rows")
              << " left out: " << CHostText::Escaped(request.configuration) << " does not hold channel"
              << (outcome.unknownChannelCount == 1 ? " " : "s ") << outcome.unknownChannels
              << (outcome.moreUnknownChannels ? " and maybe more" : "") << "\n";
  }
  if (outcome.unlistedRows > 0) {
    // A count of 0 further channels leaves the number out, so the text says just "further
    // channels".
    std::cerr << "qorhost report: the page lists the first " << outcome.listedChannels << " channels; "
              << outcome.unlistedRows << (outcome.unlistedRows == 1 ? " row" : " rows") << " of "
              << (outcome.unlistedChannels > 0 ? std::to_string(outcome.unlistedChannels) + " further" : "further")
              << " channels are left out of it\n";
  }
}
