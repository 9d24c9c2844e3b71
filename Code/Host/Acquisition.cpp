#include "Acquisition.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <iostream>
#include <thread>

#include "AcquisitionProgress.h"
#include "AcquisitionSummary.h"
#include "CandumpWriter.h"
#include "CsvWriter.h"
#include "ReportWriter.h"
#include "HostCommands.h"
#include "HostConfiguration.h"
#include "HostError.h"
#include "HostText.h"
#include "HostPlatform.h"
#include "NpzWriter.h"
#include "NumberText.h"
#include "PcapngWriter.h"
#include "RateCheck.h"
#include "ResultCode.h"
#include "RtQorApi/QorNode.h"
#include "RtQorApi/SimulatedClock.h"
#include "SampleCollector.h"
#include "SampleDrain.h"
#include "SampleQueue.h"
#include "SimulatedProgress.h"

#ifndef QORHOST_VERSION
#  error "QORHOST_VERSION is the version of the build (set by CMake)"
#endif

namespace {

// Slots of the queue between the timer threads and the writer thread: at the demo system's 1,500
// samples per second about 40 s of samples, should the writer thread fall behind.
constexpr std::size_t kQueueSlots = 1u << 16;
// How often the waiting main thread looks for Ctrl-C.
constexpr int64_t kPollMilliseconds = 20;
// In simulated time: how much simulated time the main thread runs between looks for Ctrl-C and
// progress updates.
constexpr double kSimulatedSliceSeconds = 0.01;

// Simulated time from before the plug-in starts until after it has ended (declared before the driver).
class CSimulatedTime {
 public:
  explicit CSimulatedTime(const SHostOptions& options) : m_on(options.simulated) {
    if (!m_on) return;
    const HRESULT result =
        options.hasStart ? CSimulatedClock::Enable(options.startTicks) : CSimulatedClock::EnableAtRealTime();
    if (FAILED(result)) {
      throw CHostError(EExitCode::Failure, "turning simulated time on failed with " + CResultCode::Format(result));
    }
    // The run's wall clock goes with the simulated clock. With --start a simulated tick counts 100 ns
    // since 1970, so that the same --start gives the same wall-clock times in the files; without, the
    // wall clock is read as the mode begins, as a real run reads it at its start.
    m_enabledAt.hostTicks = CSimulatedClock::GetTime();
    m_enabledAt.wallClock = options.hasStart ? options.startTicks : CHostPlatform::WallClockNow();
  }
  // The simulated clock and the run's wall clock as the mode began.
  const SWallClockReading& EnabledAt() const { return m_enabledAt; }
  CSimulatedTime(const CSimulatedTime&) = delete;
  CSimulatedTime& operator=(const CSimulatedTime&) = delete;
  ~CSimulatedTime() {
    if (m_on) CSimulatedClock::Disable();
  }

 private:
  const bool m_on;
  SWallClockReading m_enabledAt;
};

int64_t Now() { return CQorNode::GetTimeStamp(); }

int64_t TicksOf(double seconds) {
  return static_cast<int64_t>(seconds * CQorNode::GetTimeStampFrequency());
}

std::string HexOf(const std::vector<uint8_t>& bytes) { return CNumberText::Hex(bytes.data(), bytes.size()); }

// Where the rows of the --npz arrays wait for the end of the run: beside the file, on the disk that
// will hold it; in the temporary folder for standard output, FIFOs and devices.
std::filesystem::path NpzSpillFolder(const std::string& path) {
  std::error_code error;
  const std::filesystem::path file = std::filesystem::u8path(path);
  if (path == COutputFile::kStandardOutput ||
      (std::filesystem::exists(file, error) && !std::filesystem::is_regular_file(file, error))) {
    return std::filesystem::temp_directory_path();
  }
  return std::filesystem::absolute(file).parent_path();
}

void Check(HRESULT result, const char* entry) {
  if (FAILED(result)) throw CHostError(EExitCode::Failure, std::string(entry) + " failed with " + CResultCode::Format(result));
}

}  // namespace

CAcquisition::CAcquisition(const SHostOptions& options, std::ostream& out) : m_options(options), m_out(out) {}

CAcquisition::~CAcquisition() = default;

bool CAcquisition::WritesToStandardOutput(const SHostOptions& options) {
  for (const std::string* path : {&options.csvPath, &options.candumpPath, &options.pcapPath, &options.npzPath,
                                 &options.reportPath}) {
    if (*path == COutputFile::kStandardOutput) return true;
  }
  return false;
}

void CAcquisition::Run() {
  // From here on Ctrl-C, SIGTERM and SIGHUP end the run through its steps, so that no temporary file
  // stays behind.
  CHostPlatform::InstallInterruptHandler();
  m_tree = CHostConfiguration::Load(m_options.configuration);
  m_catalog.reset(new CChannelCatalog(m_tree));
  CheckWrites();
  CheckRates();
  OpenOutputs();

  // Declared before the driver, so that they outlive it: the driver's end stops the timers that call
  // the collector.
  const CSimulatedTime simulatedTime(m_options);
  m_simulatedStart = simulatedTime.EnabledAt();
  CSampleQueue queue(kQueueSlots, m_catalog->LargestSample());
  CSampleCollector collector(*m_catalog, queue, m_options.simulated);
  CAcquisitionSummary summary(*m_catalog);
  summary.SetFilesWritten(!m_outputs.empty());
  if (m_options.simulated) summary.MarkSimulated();
  CSampleDrain drain(queue, *m_catalog, summary, Writers(), CQorNode::GetTimeStampFrequency());
  for (SOutput& output : m_outputs) drain.Watch(output.file->Stream(), output.file->Name());

  CModuleDriver driver(CHostCommands::ModulePath(m_options));
  std::cout << std::flush;
  CHostCommands::RunStep(driver, EHardwareStep::Init, m_options.configuration, &m_out == &std::cout ? stdout : stderr);
  if (const int signal = CHostPlatform::StopSignal()) {
    throw CHostError(static_cast<EExitCode>(CHostPlatform::ExitCodeOf(signal)),
                     std::string("stopped by ") + CHostPlatform::SignalName(signal) +
                         " after InitHardware; nothing was acquired");
  }
  drain.Start();
  const STimes times = Acquire(driver, collector, drain);
  std::string writeFailure;
  try {
    drain.Finish();
  } catch (const CHostError& error) {
    writeFailure = error.what();
  }
  for (std::size_t i = 0; i < m_catalog->Channels().size(); ++i) summary.AddUnwritten(i, collector.UnwrittenOf(i));
  const int64_t start = drain.HasStart() ? drain.StartTicks() : times.origin;
  const double frequency = CQorNode::GetTimeStampFrequency();
  const std::string startText = CTimeBase::LocalDateTimeText(
      drain.HasStart() ? drain.WallClockStart() : CTimeBase::WallClockStartOf(times.wallClock, start, frequency));
  if (m_reportWriter != nullptr) {
    m_reportWriter->SetStart(startText);
    m_reportWriter->Finish(summary.Table(start, times.end, frequency, collector.Dropped()).Rows());
  }
  if (m_npzWriter != nullptr) {
    SNpzRun run;
    run.ticksPerSecond = static_cast<int64_t>(frequency);
    run.startTicks = start;
    run.wallClockStart = drain.HasStart() ? drain.WallClockStart()
                                          : CTimeBase::WallClockStartOf(times.wallClock, start, frequency);
    run.startedAt = startText;
    run.simulated = m_options.simulated;
    run.summary = summary.Table(start, times.end, frequency, collector.Dropped()).Rows();
    m_npzWriter->Finish(run);
  }
  const bool whole = FinishOutputs(writeFailure);
  m_out << "Started at " << startText << "\n";
  summary.Print(m_out, start, times.end, frequency, collector.Dropped());
  m_out << std::flush;
  ReportLosses(collector);
  for (const std::string& warning : summary.Warnings(start, times.end, frequency, collector.Dropped())) {
    std::fprintf(stderr, "qorhost acquire: warning: %s\n", warning.c_str());
  }
  if (!whole && writeFailure.empty()) writeFailure = "an output file could not be written completely";
  EndRun(writeFailure, collector);
}

void CAcquisition::EndRun(const std::string& writeFailure, const CSampleCollector& collector) const {
  if (!writeFailure.empty()) {
    throw CHostError(EExitCode::Failure, writeFailure + "; the acquisition stopped there and the files end early");
  }
  if (!m_refusedWrites.empty()) {
    throw CHostError(EExitCode::Failure, "SetPacketValue refused " + m_refusedWrites.front() +
                                             (m_refusedWrites.size() > 1 ? " and more writes" : ""));
  }
  const int signal = CHostPlatform::StopSignal();
  if (signal != 0 && signal != SIGINT) {
    throw CHostError(static_cast<EExitCode>(CHostPlatform::ExitCodeOf(signal)),
                     std::string("stopped by ") + CHostPlatform::SignalName(signal) + "; the files are complete");
  }
  if (!m_outputs.empty() && collector.TotalDropped() > 0) {
    throw CHostError(EExitCode::NotWritten, std::to_string(collector.TotalDropped()) +
                                                " samples are missing from the files (exit code 3)");
  }
}

void CAcquisition::CheckRates() const {
  const std::vector<std::string> refused =
      CRateCheck(*m_catalog, CQorNode::GetTimeStampFrequency()).Refused();
  if (refused.empty()) return;
  std::string message = "the plug-in refuses the sample rate of " + std::to_string(refused.size()) +
                        (refused.size() == 1 ? " channel" : " channels") + " (qorhost show lists the rates):";
  for (const std::string& text : refused) message += "\n  " + text;
  throw CHostError(EExitCode::Usage, message);
}

CAcquisition::STimes CAcquisition::Acquire(CModuleDriver& driver, CSampleCollector& collector, CSampleDrain& drain) {
  STimes times;
  times.origin = Now();
  // The one reading of the wall clock, beside the host clock's, before any sample can come.
  times.wallClock.hostTicks = times.origin;
  times.wallClock.wallClock = m_options.simulated
                                  ? m_simulatedStart.wallClock + (times.origin - m_simulatedStart.hostTicks)
                                  : CHostPlatform::WallClockNow();
  drain.SetWallClock(times.wallClock);
  const HRESULT prepared = driver.PrepareAcquisition(collector);
  if (FAILED(prepared)) {
    throw CHostError(EExitCode::Failure,
                     "PrepareAcquisition failed with " + CResultCode::Format(prepared) +
                         " (every active channel's sample rate is one the plug-in takes; a channel's parameters, "
                         "record file or bus format can be the cause: qorhost show lists them)");
  }
  Check(driver.StartAcquisition(), "StartAcquisition");
  const bool live = CHostPlatform::IsTerminal(&m_out == &std::cout ? stdout : stderr);
  m_progress.reset(new CAcquisitionProgress(m_out, live, m_options.seconds));
  EEnd end;
  if (m_options.simulated) {
    m_out << "Acquiring " << CNumberText::Shortest(m_options.seconds) << " s of simulated time from host tick "
          << times.origin << " (Ctrl-C stops early)\n"
          << std::flush;
    m_simulatedProgress.reset(new CSimulatedProgress(m_out, live, m_options.seconds));
    end = RunSimulatedSchedule(driver, times.origin, drain);
  } else {
    m_out << "Acquiring for " << CNumberText::Shortest(m_options.seconds) << " s (Ctrl-C stops early)\n" << std::flush;
    end = RunSchedule(driver, times.origin, collector, drain);
  }
  times.end = Now();
  m_progress->Clear();
  if (end == EEnd::Signal) {
    m_out << "Stopped by " << CHostPlatform::SignalName(CHostPlatform::StopSignal()) << "; finishing the files\n"
          << std::flush;
  } else if (end == EEnd::WriteFailed) {
    m_out << "Stopped: a write to an output file failed\n" << std::flush;
  }
  Check(driver.StopAcquisition(), "StopAcquisition");
  Check(driver.FinishAcquisition(), "FinishAcquisition");
  return times;
}

std::vector<ISampleWriter*> CAcquisition::Writers() const {
  std::vector<ISampleWriter*> writers;
  for (const SOutput& output : m_outputs) writers.push_back(output.writer.get());
  return writers;
}

void CAcquisition::ReportLosses(const CSampleCollector& collector) const {
  if (!m_outputs.empty() && collector.TotalDropped() > 0) {
    std::fprintf(stderr,
                 "qorhost acquire: %llu samples arrived faster than they could be written and are missing from the "
                 "files (\"Not written\" in the summary)\n",
                 static_cast<unsigned long long>(collector.TotalDropped()));
  }
  if (collector.Unknown() > 0) {
    std::fprintf(stderr, "qorhost acquire: %llu samples came from channel identifiers that %s does not hold\n",
                 static_cast<unsigned long long>(collector.Unknown()), m_options.configuration.c_str());
  }
}

void CAcquisition::CheckWrites() const {
  for (const SValueWrite& write : m_options.writes) {
    if (m_catalog->IndexOf(write.packetId) == CChannelCatalog::npos) {
      throw CHostError(EExitCode::Usage, "--write " + write.text + ": " + m_options.configuration +
                                             " holds no channel with the identifier " + std::to_string(write.packetId) +
                                             " (qorhost show lists them)");
    }
  }
}

void CAcquisition::OpenOutputs() {
  const auto open = [this](const std::string& path, ERecordEnd records, auto makeWriter) {
    if (path.empty()) return;
    if (path == COutputFile::kStandardOutput) CHostPlatform::SetBinaryStandardOutput();
    SOutput output;
    output.file.reset(new COutputFile(path, records));
    output.writer = makeWriter(output.file->Stream());
    m_outputs.push_back(std::move(output));
  };
  open(m_options.csvPath, ERecordEnd::Line, [](std::ostream& out) { return std::unique_ptr<ISampleWriter>(new CCsvWriter(out)); });
  open(m_options.candumpPath, ERecordEnd::Line, [this](std::ostream& out) {
    CCandumpWriter::SBusNames names = CCandumpWriter::DefaultBusNames();
    if (!m_options.candumpNames.empty()) names = {m_options.candumpNames[0], m_options.candumpNames[1]};
    return std::unique_ptr<ISampleWriter>(new CCandumpWriter(out, names));
  });
  open(m_options.pcapPath, ERecordEnd::PcapngBlock, [this](std::ostream& out) {
    return std::unique_ptr<ISampleWriter>(new CPcapngWriter(out, *m_catalog, CaptureSection()));
  });
  open(m_options.npzPath, ERecordEnd::WholeFile, [this](std::ostream& out) {
    auto writer = std::make_unique<CNpzWriter>(out, *m_catalog, NpzSpillFolder(m_options.npzPath), m_options.npzPath);
    m_npzWriter = writer.get();
    return std::unique_ptr<ISampleWriter>(std::move(writer));
  });
  open(m_options.reportPath, ERecordEnd::WholeFile, [this](std::ostream& out) {
    auto writer = std::make_unique<CReportWriter>(out, *m_catalog, "Acquisition of " + m_options.configuration);
    m_reportWriter = writer.get();
    return std::unique_ptr<ISampleWriter>(std::move(writer));
  });
}

SPcapngSection CAcquisition::CaptureSection() const {
  SPcapngSection section;
  section.application = std::string("qorhost ") + QORHOST_VERSION;
  section.operatingSystem = CHostPlatform::OperatingSystemName();
  // The acquisition's hardware: the systems whose channels deliver.
  for (const SNodeInfo& system : m_tree.systems) {
    if (!system.validAndActive) continue;
    if (!section.hardware.empty()) section.hardware += ", ";
    section.hardware += system.name;
  }
  return section;
}

CAcquisition::EEnd CAcquisition::RunSchedule(CModuleDriver& driver, int64_t origin, const CSampleCollector& collector,
                                              const CSampleDrain& drain) {
  std::vector<SValueWrite> writes = m_options.writes;
  std::stable_sort(writes.begin(), writes.end(),
                   [](const SValueWrite& a, const SValueWrite& b) { return a.seconds < b.seconds; });
  for (const SValueWrite& write : writes) {
    const EEnd end = WaitUntil(origin + TicksOf(write.seconds), origin, collector, drain);
    if (end != EEnd::Complete) return end;
    MakeWrite(driver, write, origin);
  }
  return WaitUntil(origin + TicksOf(m_options.seconds), origin, collector, drain);
}

CAcquisition::EEnd CAcquisition::WaitUntil(int64_t deadline, int64_t origin, const CSampleCollector& collector,
                                           const CSampleDrain& drain) {
  const double frequency = CQorNode::GetTimeStampFrequency();
  const double ticksPerMillisecond = frequency / 1000.0;
  for (;;) {
    if (CHostPlatform::InterruptRequested()) return EEnd::Signal;
    if (drain.WriteFailed()) return EEnd::WriteFailed;
    const int64_t now = Now();
    const uint64_t dropped = collector.TotalDropped();
    m_progress->Update(static_cast<double>(now - origin) / frequency, drain.Taken() + dropped, dropped);
    if (now >= deadline) return EEnd::Complete;
    const int64_t milliseconds = static_cast<int64_t>(static_cast<double>(deadline - now) / ticksPerMillisecond) + 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(milliseconds, kPollMilliseconds)));
  }
}

CAcquisition::EEnd CAcquisition::RunSimulatedSchedule(CModuleDriver& driver, int64_t origin,
                                                       const CSampleDrain& drain) {
  std::vector<SValueWrite> writes = m_options.writes;
  std::stable_sort(writes.begin(), writes.end(),
                   [](const SValueWrite& a, const SValueWrite& b) { return a.seconds < b.seconds; });
  const double frequency = CQorNode::GetTimeStampFrequency();
  const int64_t slice = TicksOf(kSimulatedSliceSeconds);
  const auto simulatedSeconds = [origin, frequency] {
    return static_cast<double>(CSimulatedClock::GetTime() - origin) / frequency;
  };
  // Runs every tick due up to and including until: a write at a tick's deadline comes after that tick.
  const auto advanceTo = [&](int64_t until) {
    for (;;) {
      if (CHostPlatform::InterruptRequested()) return EEnd::Signal;
      if (drain.WriteFailed()) return EEnd::WriteFailed;
      const int64_t now = CSimulatedClock::GetTime();
      if (now >= until) return EEnd::Complete;
      // A slice at a time, or straight on to the next deadline when none falls due within a slice.
      QOR_TIMESTAMP next = 0;
      if (!CSimulatedClock::GetNextDeadline(&next)) next = until;
      Check(CSimulatedClock::AdvanceTo(std::min(until, std::max(now + slice, next)), nullptr),
            "Advancing the simulated clock");
      m_simulatedProgress->Update(simulatedSeconds());
    }
  };
  EEnd end = EEnd::Complete;
  for (const SValueWrite& write : writes) {
    end = advanceTo(origin + TicksOf(write.seconds));
    if (end != EEnd::Complete) break;
    MakeWrite(driver, write, origin);
  }
  if (end == EEnd::Complete) end = advanceTo(origin + TicksOf(m_options.seconds));
  m_simulatedProgress->Clear();
  m_out << "Simulated " << m_simulatedProgress->Outcome(simulatedSeconds()) << "\n" << std::flush;
  return end;
}

void CAcquisition::MakeWrite(CModuleDriver& driver, const SValueWrite& write, int64_t origin) {
  const HRESULT result = driver.SetPacketValue(write.packetId, write.bytes);
  const int64_t done = Now();
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(done - origin) / CQorNode::GetTimeStampFrequency());
  const std::string what = "channel " + std::to_string(write.packetId) + " = " + HexOf(write.bytes);
  m_progress->Clear();
  if (m_simulatedProgress) m_simulatedProgress->Clear();
  m_out << "Write " << what << " at " << seconds << " s (host tick " << done << "): " << CResultCode::Format(result)
        << "\n"
        << std::flush;
  if (FAILED(result)) m_refusedWrites.push_back(what + " with " + CResultCode::Format(result));
}

bool CAcquisition::FinishOutputs(const std::string& writeFailure) {
  bool whole = true;
  for (SOutput& output : m_outputs) {
    COutputFile& file = *output.file;
    try {
      file.Commit();
      // After a failed write the drain wrote no more samples to any file: all end at the same sample.
      const bool early = !writeFailure.empty() && output.writer.get() != m_reportWriter;
      m_out << "Wrote " << file.Name() << (early ? " (it ends early)" : "") << "\n";
      continue;
    } catch (const CHostError& error) {
      // The failure that stopped the run is told once, at the end.
      if (writeFailure.empty()) std::fprintf(stderr, "qorhost acquire: %s\n", error.what());
    }
    whole = false;
    if (file.CommitWhatWasWritten()) {
      m_out << "Wrote " << file.Name() << " (it ends early, after the last record written whole)\n";
    } else {
      m_out << "Removed " << file.Name() << ": it is of use only complete\n";
    }
  }
  return whole;
}
