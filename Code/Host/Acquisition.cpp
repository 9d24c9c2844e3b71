#include "Acquisition.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "AcquisitionSummary.h"
#include "ChannelTable.h"
#include "CandumpWriter.h"
#include "ChannelTable.h"
#include "CsvWriter.h"
#include "FileIdentity.h"
#include "HardwareStep.h"
#include "ReportWriter.h"
#include "HostConfiguration.h"
#include "HostError.h"
#include "HostText.h"
#include "HostPlatform.h"
#include "NpzWriter.h"
#include "NumberText.h"
#include "OutputMarks.h"
#include "PcapngWriter.h"
#include "RateCheck.h"
#include "ResultCode.h"
#include "RtQorApi/QorNode.h"
#include "RtQorApi/SimulatedClock.h"
#include "RtQorApi/TimerProgress.h"
#include "SampleCollector.h"
#include "SampleDrain.h"
#include "SampleQueue.h"
#include "SinkWriter.h"
#include "TickRange.h"

#ifndef QORHOST_VERSION
#  error "QORHOST_VERSION is the version of the build (set by CMake)"
#endif

namespace {

// Slots of the queue between the timer threads and the writer thread: at the demo system's 1,500
// samples per second about 40 s of samples, should the writer thread fall behind.
constexpr std::size_t kQueueSlots = 1u << 16;
// In real time: how long the waiting thread sleeps at the most between its looks at the events' stop
// request (a Python face's Ctrl-C) and its progress reports, and how long a sample waits at the most
// for the writer thread to take it when the queue holds less than a batch. A stop signal,
// RequestStop and a failed write end the sleep at once.
constexpr int64_t kLookMilliseconds = 100;
// The same with an output that a reader follows: the idle writer thread hands on what it holds as it
// is woken, well within the 100 ms that such a reader waits at the most.
constexpr int64_t kFollowedLookMilliseconds = 40;
// In simulated time: how much simulated time the driving thread lets the timers run between its looks
// for a stop request and its progress reports. The timers wait for each other at the end of each
// slice, so the slice follows the wall clock: it starts at the first length, doubles while a slice
// takes less than the short wall time and halves while one takes more than the long one, within the
// bounds. (What the run delivers does not depend on the slices: ticks keep their deadlines, writes
// their times.)
constexpr double kSimulatedSliceSeconds = 0.01;
constexpr double kSimulatedSliceMinSeconds = 0.001;
constexpr double kSimulatedSliceMaxSeconds = 10.0;
constexpr auto kSliceWallShort = std::chrono::milliseconds(5);
constexpr auto kSliceWallLong = std::chrono::milliseconds(20);

// Where the rows of the npz arrays wait for the end of the run: beside the file, on the disk that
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

int64_t Now() { return CQorNode::GetTimeStamp(); }

int64_t TicksOf(double seconds) {
  return static_cast<int64_t>(seconds * CQorNode::GetTimeStampFrequency());
}

std::string HexOf(const std::vector<uint8_t>& bytes) { return CNumberText::Hex(bytes.data(), bytes.size()); }

void Check(HRESULT result, const char* entry) {
  if (FAILED(result)) throw CHostError(EExitCode::Failure, std::string(entry) + " failed with " + CResultCode::Format(result));
}

// The record file (fileName) of node or of a channel below it that path leads to; null when none.
const SNodeInfo* RecordFileChannelAt(const SNodeInfo& node, const std::string& path) {
  if (node.isChannel) {
    for (const SParameter& parameter : node.parameters) {
      if (parameter.name == "fileName" && parameter.kind == SParameter::EKind::Text && !parameter.text.empty() &&
          CFileIdentity::Same(parameter.text, path)) {
        return &node;
      }
    }
  }
  for (const SNodeInfo& child : node.children) {
    if (const SNodeInfo* found = RecordFileChannelAt(child, path)) return found;
  }
  return nullptr;
}

}  // namespace

class CAcquisition::CSimulatedTime {
 public:
  explicit CSimulatedTime(const SAcquisitionRequest& request) : m_on(request.simulated) {
    if (!m_on) return;
    const HRESULT result =
        request.hasStart ? CSimulatedClock::Enable(request.startTicks) : CSimulatedClock::EnableAtRealTime();
    if (FAILED(result)) {
      throw CHostError(EExitCode::Failure, "turning simulated time on failed with " + CResultCode::Format(result));
    }
    // The run's wall clock goes with the simulated clock. With a start a simulated tick counts 100 ns
    // since 1970, so that the same start gives the same wall-clock times in the files; without, the
    // wall clock is read as the mode begins, as a real run reads it at its start.
    m_enabledAt.hostTicks = CSimulatedClock::GetTime();
    m_enabledAt.wallClock = request.hasStart ? request.startTicks : CHostPlatform::WallClockNow();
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

class CAcquisition::CStepEvents : public IStepEvents {
 public:
  explicit CStepEvents(const CAcquisition& acquisition) : m_acquisition(acquisition) {}
  void OnStepBegin(const std::string& entryName) override { m_acquisition.m_events.OnStepBegin(entryName); }
  void OnStepText(const std::string& text) override { m_acquisition.m_events.OnStepText(text); }
  void OnStepEnd(const std::string& outcome) override { m_acquisition.m_events.OnStepEnd(outcome); }
  void OnStepNote(const std::string& text) override { m_acquisition.m_events.OnStepNote(text); }
  int StopSignal() override { return m_acquisition.StopSignal(); }

 private:
  const CAcquisition& m_acquisition;
};

CAcquisition::CAcquisition(const SAcquisitionRequest& request, IAcquisitionEvents& events, ISampleSink* sink)
    : m_request(request), m_events(events), m_sink(sink) {}

CAcquisition::~CAcquisition() = default;

int CAcquisition::StopSignal() const {
  const int requested = m_requestedStop.load();
  return requested != 0 ? requested : m_events.StopSignal();
}

double CAcquisition::ElapsedSeconds() const {
  if (!m_began) return 0.0;
  return static_cast<double>(Now() - m_times.origin) / CQorNode::GetTimeStampFrequency();
}

double CAcquisition::ReachedSeconds() const {
  if (!m_moduleStopped) return ElapsedSeconds();
  return static_cast<double>(m_times.end - m_times.origin) / CQorNode::GetTimeStampFrequency();
}

void CAcquisition::Run() {
  Begin();
  RunUntil(m_request.seconds);
  End();
}

void CAcquisition::Begin() {
  // Before anything runs: a run whose end the clock cannot reach would end at once, with nothing.
  CTickRange::Check(m_request, Now(), CQorNode::GetTimeStampFrequency());
  // InitHardware saves the file: a file it cannot save (too large laid out as a save writes it, or
  // not writable) is refused before anything runs.
  m_tree = CHostConfiguration::LoadForStep(m_request.configuration, CModuleDriver::EntryNameOf(EHardwareStep::Init));
  CHostConfiguration::RequireWritable(m_request.configuration, "acquire",
                                      CModuleDriver::EntryNameOf(EHardwareStep::Init));
  // A run of nothing would end at once with an empty summary and files that look like a fault.
  if (m_tree.systems.empty()) {
    throw CHostError(EExitCode::Usage, m_request.configuration + " holds no demo system to acquire from (qorhost detect " +
                                           m_request.configuration + " adds one)");
  }
  m_catalog.reset(new CChannelCatalog(m_tree));
  m_interfaces.reset(new CBusInterfaces(*m_catalog, m_request.candumpNames));
  CheckWrites();
  CheckRates();
  CheckRecordFiles();
  OpenOutputs();
  // The catalog and the outputs hold what the run needs of the tree; its copy of every node's
  // properties (about 600 bytes a channel) would otherwise stay through the plug-in's own load and
  // save of the configuration, the run's peak of memory.
  m_tree = SConfigurationTree();
  m_writes = m_request.writes;
  std::stable_sort(m_writes.begin(), m_writes.end(),
                   [](const SValueWrite& a, const SValueWrite& b) { return a.seconds < b.seconds; });

  m_simulatedTime.reset(new CSimulatedTime(m_request));
  m_simulatedStart = m_simulatedTime->EnabledAt();
  m_queue.reset(new CSampleQueue(kQueueSlots, m_catalog->LargestSample()));
  m_collector.reset(new CSampleCollector(*m_catalog, *m_queue, m_request.simulated));
  m_summary.reset(new CAcquisitionSummary(*m_catalog, *m_interfaces));
  m_summary->SetFilesWritten(!m_outputs.empty());
  if (m_sink != nullptr) {
    m_sink->OnChannels(CChannelTable::RowsOf(*m_catalog));
    m_sinkWriter.reset(new CSinkWriter(*m_catalog, *m_sink));
  }
  m_drain.reset(new CSampleDrain(*m_queue, *m_catalog, *m_summary, Writers(), CQorNode::GetTimeStampFrequency()));
  m_drain->SetMarks(m_marks.get());
  m_drain->SetLateWriters(LateWriters());
  for (SOutput& output : m_outputs) {
    m_drain->Watch(output.file->Stream(), output.file->Name());
    if (!output.file->Followed()) continue;
    m_anyFollowed = true;
    // The host clock is real time only in a real-time run.
    if (m_request.simulated) {
      m_drain->Follow(*output.writer, output.file->Stream(), &CStreamHandOn::SteadyNanoseconds, 1e9);
    } else {
      m_drain->Follow(*output.writer, output.file->Stream(), &CQorNode::GetTimeStamp, CQorNode::GetTimeStampFrequency());
    }
  }
  m_drain->OnWriteFailed(&CHostPlatform::WakeWaiter);
  // Every output sees the samples in time order: until the plug-in's timers run (its systems' start,
  // shared by all, is not delivered before), none go out; then those up to the oldest reading that
  // every running timer has ticked past (each tick delivers all that is due by its reading); all,
  // once no timer runs.
  m_drain->MergeInTimeOrder([this]() -> int64_t {
    if (!m_moduleStarted.load(std::memory_order_acquire)) return INT64_MIN;
    QOR_TIMESTAMP passed = 0;
    return CTimerProgress::GetPassedTime(&passed) ? passed : INT64_MAX;
  });

  m_driver.reset(new CModuleDriver(m_request.modulePath));
  CStepEvents stepEvents(*this);
  CHardwareStep::Run(*m_driver, EHardwareStep::Init, m_request.configuration, stepEvents);
  if (const int signal = StopSignal()) {
    throw CHostError(static_cast<EExitCode>(CHostPlatform::ExitCodeOf(signal)),
                     std::string("stopped by ") + CHostPlatform::SignalName(signal) +
                         " after InitHardware; nothing was acquired");
  }
  m_drain->Start();
  StartModule();
  m_began = true;
}

void CAcquisition::End() {
  StopModule();
  // A write that failed during the run: the reason is the failed file's own (the system's).
  std::string writeFailure;
  try {
    m_drain->Finish();
  } catch (const CHostError& error) {
    writeFailure = RunFailure(error.what());
  }
  // After a failed write every file ends at the last sample that all of them hold, and the summary,
  // the report and the npz archive count to there.
  const uint64_t commonEnd = writeFailure.empty() ? m_drain->Countable() : m_drain->CountThrough(CommonEnd());
  const CSampleCollector& collector = *m_collector;
  CAcquisitionSummary& summary = *m_summary;
  const CSampleDrain& drain = *m_drain;
  for (std::size_t i = 0; i < m_catalog->Channels().size(); ++i) summary.AddUnwritten(i, collector.UnwrittenOf(i));
  const int64_t start = drain.HasStart() ? drain.StartTicks() : m_times.origin;
  const double frequency = CQorNode::GetTimeStampFrequency();
  // Files cut short by a failed write end at the last sample written: the summary counts to there.
  const bool cutShort = !writeFailure.empty() && drain.HasLastWritten();
  const int64_t end = cutShort ? std::max(start, drain.LastWrittenTicks()) : m_times.end;
  SRunSummary report;
  report.startTicks = start;
  report.ticksPerSecond = static_cast<int64_t>(frequency);
  report.wallClockStart =
      drain.HasStart() ? drain.WallClockStart() : CTimeBase::WallClockStartOf(m_times.wallClock, start, frequency);
  report.startText = CTimeBase::LocalDateTimeText(report.wallClockStart);
  report.elapsedSeconds = CTimeBase(start, frequency).Seconds(end);
  report.simulated = m_request.simulated;
  report.cutShort = cutShort;
  report.table = summary.Table(start, end, frequency, collector.Dropped());
  if (m_reportWriter != nullptr) {
    m_reportWriter->SetStart(report.startText);
    m_reportWriter->Finish(report.table.rows);
  }
  if (m_npzWriter != nullptr) {
    SNpzRun run;
    run.ticksPerSecond = report.ticksPerSecond;
    run.startTicks = report.startTicks;
    run.wallClockStart = report.wallClockStart;
    run.startedAt = report.startText;
    run.simulated = m_request.simulated;
    run.summary = report.table.rows;
    try {
      m_npzWriter->Finish(run);
    } catch (const CHostError& error) {
      // The archive is removed (its stream failed); the other files are finished as after a failed write.
      if (writeFailure.empty()) writeFailure = error.what();
    }
  }
  const std::vector<std::string> incomplete =
      FinishOutputs(writeFailure, CTimeBase(start, frequency), cutShort, end, commonEnd);
  m_events.OnSummary(report);
  ReportLosses();
  for (const std::string& warning : summary.Warnings(start, end, frequency, collector.Dropped())) {
    m_events.OnWarning(warning);
  }
  if (writeFailure.empty() && !incomplete.empty()) {
    std::string names;
    for (const std::string& name : incomplete) names += (names.empty() ? "" : ", ") + name;
    const bool others = incomplete.size() < m_outputs.size();
    throw CHostError(EExitCode::Failure, names + (incomplete.size() == 1 ? " is" : " are") + " not complete" +
                                             (others ? "; the other files are whole" : ""));
  }
  EndRun(writeFailure);
}

std::string CAcquisition::RunFailure(const std::string& drainMessage) const {
  for (const SOutput& output : m_outputs) {
    const std::string reason = output.file->Failure();
    if (!reason.empty()) return "writing " + output.file->Name() + " failed: " + reason;
  }
  return drainMessage;
}

void CAcquisition::CheckRecordFiles() const {
  const std::pair<const char*, const std::string*> outputs[] = {
      {"--csv", &m_request.csvPath},       {"--candump", &m_request.candumpPath}, {"--pcap", &m_request.pcapPath},
      {"--npz", &m_request.npzPath},       {"--report", &m_request.reportPath},
  };
  for (const auto& [option, path] : outputs) {
    if (path->empty() || *path == COutputFile::kStandardOutput) continue;
    for (const SNodeInfo& system : m_tree.systems) {
      if (const SNodeInfo* channel = RecordFileChannelAt(system, *path)) {
        throw CHostError(EExitCode::Usage, std::string(option) + " " + CHostText::Escaped(*path) + ": is the record file of channel " +
                                               std::to_string(channel->id) + " '" + CHostText::Escaped(channel->name) +
                                               "', which an output would replace");
      }
    }
  }
}

void CAcquisition::EndRun(const std::string& writeFailure) const {
  if (!writeFailure.empty()) {
    throw CHostError(EExitCode::Failure, writeFailure + "; the acquisition stopped there and the files end early");
  }
  if (!m_refusedWrites.empty()) {
    throw CHostError(EExitCode::Failure, "SetPacketValue refused " + m_refusedWrites.front() +
                                             (m_refusedWrites.size() > 1 ? " and more writes" : ""));
  }
  const int signal = StopSignal();
  if (signal != 0 && signal != SIGINT) {
    throw CHostError(static_cast<EExitCode>(CHostPlatform::ExitCodeOf(signal)),
                     std::string("stopped by ") + CHostPlatform::SignalName(signal) + "; the files are complete");
  }
  if (!m_outputs.empty() && m_collector->TotalDropped() > 0) {
    throw CHostError(EExitCode::NotWritten, std::to_string(m_collector->TotalDropped()) +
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

void CAcquisition::StartModule() {
  m_times.origin = Now();
  // The one reading of the wall clock, beside the host clock's, before any sample can come.
  m_times.wallClock.hostTicks = m_times.origin;
  m_times.wallClock.wallClock = m_request.simulated
                                    ? m_simulatedStart.wallClock + (m_times.origin - m_simulatedStart.hostTicks)
                                    : CHostPlatform::WallClockNow();
  m_drain->SetWallClock(m_times.wallClock);
  const HRESULT prepared = m_driver->PrepareAcquisition(*m_collector);
  if (FAILED(prepared)) {
    throw CHostError(EExitCode::Failure,
                     "PrepareAcquisition failed with " + CResultCode::Format(prepared) +
                         " (every active channel's sample rate is one the plug-in takes; a channel's parameters, "
                         "record file or bus format can be the cause: qorhost show lists them)");
  }
  Check(m_driver->StartAcquisition(), "StartAcquisition");
  m_moduleStarted.store(true, std::memory_order_release);
  SRunBegin begin;
  begin.simulated = m_request.simulated;
  begin.seconds = m_request.seconds;
  begin.originTicks = m_times.origin;
  m_events.OnRunBegin(begin);
}

void CAcquisition::StopModule() {
  if (m_moduleStopped) return;
  m_moduleStopped = true;
  // A simulated run shorter than the timers' first tick still gets that tick, which delivers the
  // samples of the start, as a real run's timers do however soon it is stopped.
  QOR_TIMESTAMP next = 0;
  if (m_request.simulated && m_end == ERunEnd::Complete && m_simulatedTicksRun == 0 &&
      CSimulatedClock::GetNextDeadline(&next)) {
    Check(CSimulatedClock::AdvanceTo(next, &m_simulatedTicksRun), "Advancing the simulated clock");
  }
  m_times.end = Now();
  if (m_request.simulated) m_events.OnSimulatedEnd(static_cast<double>(m_times.end - m_times.origin) /
                                                   CQorNode::GetTimeStampFrequency());
  m_events.OnStopped(m_end, m_end == ERunEnd::Signal ? CHostPlatform::SignalName(StopSignal()) : "");
  Check(m_driver->StopAcquisition(), "StopAcquisition");
  Check(m_driver->FinishAcquisition(), "FinishAcquisition");
}

std::vector<ISampleWriter*> CAcquisition::Writers() const {
  std::vector<ISampleWriter*> writers;
  for (const SOutput& output : m_outputs) {
    if (output.file->Cuttable()) writers.push_back(output.writer.get());
  }
  if (m_sinkWriter) writers.push_back(m_sinkWriter.get());
  return writers;
}

std::vector<ISampleWriter*> CAcquisition::LateWriters() const {
  std::vector<ISampleWriter*> writers;
  for (const SOutput& output : m_outputs) {
    if (!output.file->Cuttable()) writers.push_back(output.writer.get());
  }
  return writers;
}

uint64_t CAcquisition::CommonEnd() {
  uint64_t common = m_drain->Countable();
  for (SOutput& output : m_outputs) {
    if (!output.file->Cuttable()) continue;
    COutputBuffer::SSampleMark kept;
    common = std::min(common, output.file->KeptSample(kept) ? kept.sequence : 0);
  }
  return common;
}

void CAcquisition::ReportLosses() const {
  const CSampleCollector& collector = *m_collector;
  if (!m_outputs.empty() && collector.TotalDropped() > 0) {
    m_events.OnLoss(std::to_string(collector.TotalDropped()) +
                    " samples arrived faster than they could be written and are missing from the files "
                    "(\"Not written\" in the summary)");
  }
  if (collector.Unknown() > 0) {
    m_events.OnLoss(std::to_string(collector.Unknown()) + " samples came from channel identifiers that " +
                    CHostText::Escaped(m_request.configuration) + " does not hold");
  }
}

void CAcquisition::CheckWrites() const {
  for (const SValueWrite& write : m_request.writes) {
    if (m_catalog->IndexOf(write.packetId) == CChannelCatalog::npos) {
      throw CHostError(EExitCode::Usage, "--write " + CHostText::Escaped(write.text) + ": " + CHostText::Escaped(m_request.configuration) +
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
    output.file.reset(new COutputFile(path, records, m_events.Notices()));
    output.writer = makeWriter(output.file->Stream());
    m_outputs.push_back(std::move(output));
  };
  open(m_request.csvPath, ERecordEnd::Line, 
       [this](std::ostream& out) { return std::unique_ptr<ISampleWriter>(new CCsvWriter(out, *m_catalog)); });
  open(m_request.candumpPath, ERecordEnd::Line, [this](std::ostream& out) {
    return std::unique_ptr<ISampleWriter>(new CCandumpWriter(out, *m_catalog, *m_interfaces));
  });
  open(m_request.pcapPath, ERecordEnd::PcapngBlock, [this](std::ostream& out) {
    return std::unique_ptr<ISampleWriter>(new CPcapngWriter(out, *m_catalog, *m_interfaces, CaptureSection()));
  });
  open(m_request.npzPath, ERecordEnd::WholeFile, [this](std::ostream& out) {
    auto writer =
        std::make_unique<CNpzWriter>(out, *m_catalog, NpzSpillFolder(m_request.npzPath), m_request.npzPath);
    m_npzWriter = writer.get();
    return std::unique_ptr<ISampleWriter>(std::move(writer));
  });
  open(m_request.reportPath, ERecordEnd::WholeFile, [this](std::ostream& out) {
    auto writer = std::make_unique<CReportWriter>(out, *m_catalog, "Acquisition of " + m_request.configuration);
    m_reportWriter = writer.get();
    return std::unique_ptr<ISampleWriter>(std::move(writer));
  });
  std::vector<COutputFile*> files;
  for (const SOutput& output : m_outputs) {
    if (output.file->Cuttable()) files.push_back(output.file.get());
  }
  if (!files.empty()) m_marks.reset(new COutputMarks(files));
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

ERunEnd CAcquisition::RunUntil(double seconds) {
  const int64_t deadline = m_times.origin + TicksOf(seconds);
  const auto waitUntil = [this](int64_t until) { return m_request.simulated ? AdvanceTo(until) : WaitUntil(until); };
  while (m_end == ERunEnd::Complete && m_nextWrite < m_writes.size()) {
    const SValueWrite& write = m_writes[m_nextWrite];
    const int64_t due = m_times.origin + TicksOf(write.seconds);
    if (due > deadline) break;
    m_end = waitUntil(due);
    if (m_end != ERunEnd::Complete) break;
    ++m_nextWrite;
    const HRESULT result = MakeWrite(write);
    if (FAILED(result)) {
      m_refusedWrites.push_back("channel " + std::to_string(write.packetId) + " = " + HexOf(write.bytes) + " with " +
                                CResultCode::Format(result));
    }
  }
  if (m_end == ERunEnd::Complete) m_end = waitUntil(deadline);
  return m_end;
}

void CAcquisition::WaitForWriter() const {
  const std::size_t queued = m_queue->Claimed();
  // The writer thread takes a sample in microseconds; a short pause between looks is enough. It may
  // sleep until a batch is queued: each look wakes it to take what there is now, and to see how far
  // the timers have ticked, which releases what it holds for the time order.
  while (m_drain->Dispatched() < queued && !m_drain->WriteFailed()) {
    m_drain->Wake();
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

void CAcquisition::Write(uint32_t packetId, const std::vector<uint8_t>& bytes) {
  const std::string what = "channel " + std::to_string(packetId) + " = " + HexOf(bytes);
  if (m_catalog->IndexOf(packetId) == CChannelCatalog::npos) {
    throw CHostError(EExitCode::Usage, "write " + what + ": " + CHostText::Escaped(m_request.configuration) +
                                           " holds no channel with the identifier " + std::to_string(packetId) +
                                           " (qorhost show lists them)");
  }
  SValueWrite write;
  write.packetId = packetId;
  write.bytes = bytes;
  const HRESULT result = MakeWrite(write);
  if (FAILED(result)) {
    throw CHostError(EExitCode::Failure, "SetPacketValue refused " + what + " with " + CResultCode::Format(result));
  }
}

ERunEnd CAcquisition::WaitUntil(int64_t deadline) {
  const double frequency = CQorNode::GetTimeStampFrequency();
  const double ticksPerMillisecond = frequency / 1000.0;
  for (;;) {
    if (StopSignal() != 0) return ERunEnd::Signal;
    if (m_drain->WriteFailed()) return ERunEnd::WriteFailed;
    const int64_t now = Now();
    const uint64_t dropped = m_collector->TotalDropped();
    SRunProgress progress;
    progress.elapsedSeconds = static_cast<double>(now - m_times.origin) / frequency;
    progress.delivered = m_collector->Queued() + dropped;
    progress.notWritten = dropped;
    m_events.OnRunProgress(progress);
    if (now >= deadline) return ERunEnd::Complete;
    // What the queue holds short of a batch goes out now, so that files and the sink lag the plug-in
    // by one look at the most.
    m_drain->Wake();
    // Asleep until the deadline or the next look, whichever is first; a stop signal, RequestStop or
    // a failed write wake the thread before.
    const int64_t untilDeadline = static_cast<int64_t>(std::ceil(static_cast<double>(deadline - now) / ticksPerMillisecond));
    const int64_t look = m_anyFollowed ? kFollowedLookMilliseconds : kLookMilliseconds;
    CHostPlatform::WaitForStopSignal(std::max<int64_t>(1, std::min(untilDeadline, look)));
  }
}

void CAcquisition::RequestStop(int signal) {
  m_requestedStop.store(signal);
  CHostPlatform::WakeWaiter();
}

ERunEnd CAcquisition::AdvanceTo(int64_t deadline) {
  const double frequency = CQorNode::GetTimeStampFrequency();
  if (m_simulatedSlice == 0) m_simulatedSlice = TicksOf(kSimulatedSliceSeconds);
  // Runs every tick due up to and including deadline: a write at a tick's deadline comes after that tick.
  for (;;) {
    if (StopSignal() != 0) return ERunEnd::Signal;
    if (m_drain->WriteFailed()) return ERunEnd::WriteFailed;
    const int64_t now = CSimulatedClock::GetTime();
    if (now >= deadline) return ERunEnd::Complete;
    // A slice at a time, or straight on to the next deadline when none falls due within a slice.
    QOR_TIMESTAMP next = 0;
    if (!CSimulatedClock::GetNextDeadline(&next)) next = deadline;
    uint64_t ran = 0;
    const auto began = std::chrono::steady_clock::now();
    Check(CSimulatedClock::AdvanceTo(std::min(deadline, std::max(now + m_simulatedSlice, next)), &ran),
          "Advancing the simulated clock");
    AdaptSlice(std::chrono::steady_clock::now() - began);
    m_simulatedTicksRun += ran;
    m_events.OnSimulatedProgress(static_cast<double>(CSimulatedClock::GetTime() - m_times.origin) / frequency);
  }
}

void CAcquisition::AdaptSlice(std::chrono::steady_clock::duration took) {
  if (took < kSliceWallShort) {
    m_simulatedSlice = std::min(m_simulatedSlice * 2, TicksOf(kSimulatedSliceMaxSeconds));
  } else if (took > kSliceWallLong) {
    m_simulatedSlice = std::max(m_simulatedSlice / 2, TicksOf(kSimulatedSliceMinSeconds));
  }
}

HRESULT CAcquisition::MakeWrite(const SValueWrite& write) {
  const HRESULT result = m_driver->SetPacketValue(write.packetId, write.bytes);
  SWriteOutcome outcome;
  outcome.hostTicks = Now();
  outcome.seconds = static_cast<double>(outcome.hostTicks - m_times.origin) / CQorNode::GetTimeStampFrequency();
  outcome.what = "channel " + std::to_string(write.packetId) + " = " + HexOf(write.bytes);
  outcome.result = result;
  outcome.resultText = CResultCode::Format(result);
  m_events.OnWrite(outcome);
  return result;
}

std::vector<std::string> CAcquisition::FinishOutputs(const std::string& writeFailure, const CTimeBase& time,
                                                     bool cutShort, int64_t end, uint64_t commonEnd) {
  std::vector<std::string> incomplete;
  for (SOutput& output : m_outputs) {
    COutputFile& file = *output.file;
    SOutputOutcome outcome;
    outcome.name = file.Name();
    // After a failed write every file that can be cut is cut at the sample that all of them hold;
    // the npz archive and the report hold the samples up to it.
    const bool early = !writeFailure.empty();
    if (!early || !file.Cuttable()) {
      try {
        file.Commit();
        outcome.state = early ? SOutputOutcome::EState::EndsEarly : SOutputOutcome::EState::Whole;
        outcome.knowsEnd = early && cutShort;
        outcome.endSeconds = time.Seconds(end);
        m_events.OnOutput(outcome);
        continue;
      } catch (const CHostError& error) {
        // The failure that stopped the run is told once, at the end.
        if (writeFailure.empty()) outcome.error = error.what();
      }
      incomplete.push_back(file.Name());
      outcome.state = file.CommitWhatWasWritten() ? SOutputOutcome::EState::CutShort : file.InPlace()
                                                                                         ? SOutputOutcome::EState::PartInPlace
                                                                                         : SOutputOutcome::EState::Removed;
      int64_t kept = 0;
      outcome.knowsEnd = outcome.state == SOutputOutcome::EState::CutShort && file.LastSampleKept(kept);
      outcome.endSeconds = time.Seconds(kept);
      m_events.OnOutput(outcome);
      continue;
    }
    const bool failed = !file.Failure().empty();
    if (failed) incomplete.push_back(file.Name());
    if (file.CommitThrough(commonEnd)) {
      outcome.state = failed ? SOutputOutcome::EState::CutShort : SOutputOutcome::EState::EndsEarly;
      outcome.knowsEnd = cutShort;
      outcome.endSeconds = time.Seconds(end);
    } else {
      outcome.state = file.InPlace() ? SOutputOutcome::EState::PartInPlace : SOutputOutcome::EState::Removed;
    }
    m_events.OnOutput(outcome);
  }
  return incomplete;
}
