/*
 * Carries one acquisition from the options to committed files on the calling thread, while timer
 * threads deliver samples into a queue that a drain empties into the writers and the summary. Run
 * holds the queue, collector, summary, drain and driver as locals, so their order of declaration
 * also fixes the order of their destruction; the catalog and the outputs are members. The writes
 * and the end of the run are scheduled in host clock ticks from one origin. A failed prepare,
 * start, stop or finish throws, and CommitOutputs is then not reached.
 */
#include "Acquisition.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "AcquisitionSummary.h"
#include "CandumpWriter.h"
#include "CsvWriter.h"
#include "ReportWriter.h"
#include "HostCommands.h"
#include "HostConfiguration.h"
#include "HostError.h"
#include "HostPlatform.h"
#include "NumberText.h"
#include "PcapngWriter.h"
#include "ResultCode.h"
#include "RtQorApi/QorNode.h"
#include "SampleCollector.h"
#include "SampleDrain.h"
#include "SampleQueue.h"

#ifndef QORHOST_VERSION
#  error "QORHOST_VERSION is the version of the build (set by CMake)"
#endif

namespace {

// Slots of the queue between the timer threads and the writer thread: at the demo system's 1,500
// samples per second about 40 s of samples, should the writer thread fall behind.
constexpr std::size_t kQueueSlots = 1u << 16;
// How often the waiting main thread looks for Ctrl-C.
constexpr int64_t kPollMilliseconds = 20;

int64_t Now() { return CQorNode::GetTimeStamp(); }

// Fractions of a tick are cut off: at a frequency of 10,000,000, 0.25 s gives 2,500,000 ticks.
int64_t TicksOf(double seconds) {
  return static_cast<int64_t>(seconds * CQorNode::GetTimeStampFrequency());
}

// Sleeps until the host clock reaches deadline; false as soon as Ctrl-C was pressed.
bool WaitUntil(int64_t deadline) {
  const double ticksPerMillisecond = CQorNode::GetTimeStampFrequency() / 1000.0;
  for (;;) {
    // Looked at before the deadline, so Ctrl-C wins even when the deadline has already passed.
    if (CHostPlatform::InterruptRequested()) return false;
    const int64_t now = Now();
    if (now >= deadline) return true;
    // The added millisecond keeps a remainder below 1 ms from becoming a sleep of zero and a busy
    // loop: 0.4 ms left gives 0 + 1 = 1 ms. With 250 ms left the result is 251, which the next
    // line limits to 20 so that Ctrl-C is noticed soon.
    const int64_t milliseconds = static_cast<int64_t>(static_cast<double>(deadline - now) / ticksPerMillisecond) + 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(milliseconds, kPollMilliseconds)));
  }
}

std::string HexOf(const std::vector<uint8_t>& bytes) { return CNumberText::Hex(bytes.data(), bytes.size()); }

// Only failure codes throw; success codes other than S_OK, such as S_FALSE, pass.
void Check(HRESULT result, const char* entry) {
  if (FAILED(result)) throw CHostError(EExitCode::Failure, std::string(entry) + " failed with " + CResultCode::Format(result));
}

}  // namespace

// Keeps references to both arguments, so the caller must let them outlive this object.
CAcquisition::CAcquisition(const SHostOptions& options, std::ostream& out) : m_options(options), m_out(out) {}

CAcquisition::~CAcquisition() = default;

void CAcquisition::Run() {
  // From here on Ctrl-C ends the run through its steps, so that no temporary file stays behind.
  CHostPlatform::InstallInterruptHandler();
  m_tree = CHostConfiguration::Load(m_options.configuration);
  m_catalog.reset(new CChannelCatalog(m_tree));
  // Needs the catalog, and comes before OpenOutputs so that an unknown identifier ends the run
  // before an output file is opened.
  CheckWrites();
  OpenOutputs();

  // Declared before the driver, so that they outlive it: the driver's end stops the timers that call
  // the collector.
  CSampleQueue queue(kQueueSlots, m_catalog->LargestSample());
  CSampleCollector collector(*m_catalog, queue);
  CAcquisitionSummary summary(*m_catalog);
  // Writers() hands out plain pointers into m_outputs, so the outputs must be open by now and must
  // stay in place until the drain has finished.
  CSampleDrain drain(queue, *m_catalog, summary, Writers(), CQorNode::GetTimeStampFrequency());

  CModuleDriver driver(CHostCommands::ModulePath(m_options));
  CHostCommands::RunStep(driver, EHardwareStep::Init, m_options.configuration);
  // The drain runs before the acquisition starts, so the queue is being emptied when the first
  // sample arrives.
  drain.Start();
  const STimes times = Acquire(driver, collector, drain);
  // The summary is filled through the drain, so its totals are read only below this call, after
  // Acquire has stopped and finished the acquisition.
  drain.Finish();
  // When the drain has no start of its own, the origin read before PrepareAcquisition takes its
  // place, so the summary and the start text still have a reference.
  const int64_t start = drain.HasStart() ? drain.StartTicks() : times.origin;
  const double frequency = CQorNode::GetTimeStampFrequency();
  const std::string startText = CTimeBase::LocalDateTimeText(
      drain.HasStart() ? drain.WallClockStart() : CTimeBase::WallClockStartOf(times.wallClock, start, frequency));
  // The report needs the final totals, so it is written here, after the drain and before
  // CommitOutputs puts the files in place.
  if (m_reportWriter != nullptr) {
    m_reportWriter->SetStart(startText);
    m_reportWriter->Finish(summary.Table(start, times.end, frequency, collector.Dropped()).Rows());
  }
  CommitOutputs();
  m_out << "Started at " << startText << "\n";
  summary.Print(m_out, start, times.end, frequency, collector.Dropped());
  m_out << std::flush;
  ReportLosses(collector);
  // A refused write does not stop the run: the files are committed and the summary is printed
  // first, and only then does the exit code tell of the failure. The message names the first
  // refusal only.
  if (!m_refusedWrites.empty()) {
    throw CHostError(EExitCode::Failure, "SetPacketValue refused " + m_refusedWrites.front() +
                                             (m_refusedWrites.size() > 1 ? " and more writes" : ""));
  }
}

CAcquisition::STimes CAcquisition::Acquire(CModuleDriver& driver, IDataSink& collector, CSampleDrain& drain) {
  STimes times;
  // The schedule counts from here, so the time that preparing and starting take is part of the
  // requested seconds: if they take 0.3 s, a run of 5 s acquires for about 4.7 s.
  times.origin = Now();
  // The one reading of the wall clock, beside the host clock's, before any sample can come.
  times.wallClock.hostTicks = times.origin;
  times.wallClock.wallClock = CHostPlatform::WallClockNow();
  drain.SetWallClock(times.wallClock);
  Check(driver.PrepareAcquisition(collector), "PrepareAcquisition");
  Check(driver.StartAcquisition(), "StartAcquisition");
  m_out << "Acquiring for " << CNumberText::Shortest(m_options.seconds) << " s (Ctrl-C stops early)\n" << std::flush;
  const bool complete = RunSchedule(driver, times.origin);
  // Read before StopAcquisition, so that the time stopping takes does not raise the predicted
  // sample counts. Ctrl-C comes through here too and still stops and finishes the acquisition.
  times.end = Now();
  Check(driver.StopAcquisition(), "StopAcquisition");
  Check(driver.FinishAcquisition(), "FinishAcquisition");
  if (!complete) m_out << "Stopped by Ctrl-C\n";
  return times;
}

std::vector<ISampleWriter*> CAcquisition::Writers() const {
  std::vector<ISampleWriter*> writers;
  for (const SOutput& output : m_outputs) writers.push_back(output.writer.get());
  return writers;
}

void CAcquisition::ReportLosses(const CSampleCollector& collector) const {
  if (collector.TotalDropped() > 0) {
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

// Throws at the first write whose identifier is not in the catalog, as a usage error.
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
  // An empty path means that this output was not asked for. The writer gets the stream of its
  // file, so the file is made first; SOutput declares it first too, so the writer is destroyed
  // before it. Both are held by pointer, so they keep their addresses when m_outputs grows.
  const auto open = [this](const std::string& path, auto makeWriter) {
    if (path.empty()) return;
    SOutput output;
    output.file.reset(new COutputFile(path));
    output.writer = makeWriter(output.file->Stream());
    m_outputs.push_back(std::move(output));
  };
  open(m_options.csvPath, [](std::ostream& out) { return std::unique_ptr<ISampleWriter>(new CCsvWriter(out)); });
  open(m_options.candumpPath, [this](std::ostream& out) {
    CCandumpWriter::SBusNames names = CCandumpWriter::DefaultBusNames();
    // A list that is not empty must hold at least two names, as both are read.
    if (!m_options.candumpNames.empty()) names = {m_options.candumpNames[0], m_options.candumpNames[1]};
    return std::unique_ptr<ISampleWriter>(new CCandumpWriter(out, names));
  });
  open(m_options.pcapPath, [this](std::ostream& out) {
    return std::unique_ptr<ISampleWriter>(new CPcapngWriter(out, *m_catalog, CaptureSection()));
  });
  open(m_options.reportPath, [this](std::ostream& out) {
    auto writer = std::make_unique<CReportWriter>(out, *m_catalog, "Acquisition of " + m_options.configuration);
    // The plain pointer is taken before ownership moves into m_outputs; Run uses it to fill the
    // report at the end.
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

bool CAcquisition::RunSchedule(CModuleDriver& driver, int64_t origin) {
  std::vector<SValueWrite> writes = m_options.writes;
  // The writes may be given in any order; those with equal times keep the order in which they were
  // given.
  std::stable_sort(writes.begin(), writes.end(),
                   [](const SValueWrite& a, const SValueWrite& b) { return a.seconds < b.seconds; });
  for (const SValueWrite& write : writes) {
    // Each wait runs to a time counted from the origin, not from the previous write, so delays do
    // not add up.
    if (!WaitUntil(origin + TicksOf(write.seconds))) return false;
    MakeWrite(driver, write, origin);
  }
  return WaitUntil(origin + TicksOf(m_options.seconds));
}

void CAcquisition::MakeWrite(CModuleDriver& driver, const SValueWrite& write, int64_t origin) {
  const HRESULT result = driver.SetPacketValue(write.packetId, write.bytes);
  // Read after SetPacketValue has returned, so the printed time and tick include the duration of
  // the call.
  const int64_t done = Now();
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(done - origin) / CQorNode::GetTimeStampFrequency());
  const std::string what = "channel " + std::to_string(write.packetId) + " = " + HexOf(write.bytes);
  m_out << "Write " << what << " at " << seconds << " s (host tick " << done << "): " << CResultCode::Format(result)
        << "\n"
        << std::flush;
  // Kept for Run, which builds its closing error from the first entry.
  if (FAILED(result)) m_refusedWrites.push_back(what + " with " + CResultCode::Format(result));
}

// Each path is announced only once its own commit has returned, in the order in which the outputs
// were opened.
void CAcquisition::CommitOutputs() {
  for (SOutput& output : m_outputs) {
    output.file->Commit();
    m_out << "Wrote " << output.file->Path() << "\n";
  }
}
