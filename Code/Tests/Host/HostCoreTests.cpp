// The host core as its faces use it: CHostCore's calls and CHostSession on the real plug-in module
// (the one built beside this program), in simulated time from a fixed start, so that every run of a
// configuration delivers the same samples. What the sink receives is checked against the CSV that the
// same run writes, a stepped session against one run, a write against the samples after it, a stop
// from another thread against the files.
#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChannelCatalog.h"
#include "CsvReader.h"
#include "CsvWriter.h"
#include "HostError.h"
#include "HostPlatform.h"
#include "QorHost/HostCore.h"
#include "QorHost/HostSession.h"
#include "RtQorApi/QorTestSeams.h"

namespace {

// Simulated runs begin at host tick 0, so a sample's tick is also its distance from the start: at
// 10,000,000 ticks per second, the sample due at 1 s carries tick 10000000.
constexpr int64_t kStart = 0;
// Identifiers of the default demo system. They are not positions in the channel table: a sink is
// given an index into that table, which has to be matched with an identifier first.
constexpr uint32_t kAnalogOutput = 13;  // uint16, 50 per second, writable
constexpr uint32_t kSawtooth = 3;       // double, 100 per second

// One OnSample call as the sink saw it. The channel is the index into the table from OnChannels.
// Equality is exact, also for the seconds, so two runs match only if they derive the same double
// for each sample.
struct SDelivered {
  std::size_t channel;
  int64_t ticks;
  double seconds;
  std::vector<uint8_t> bytes;

  bool operator==(const SDelivered& other) const {
    return channel == other.channel && ticks == other.ticks && seconds == other.seconds && bytes == other.bytes;
  }
};

// Keeps every sample; Wait lets another thread wait for a count of them.
class CRecordingSink : public ISampleSink {
 public:
  // Stored without the mutex, unlike the samples. The tests read the table after Acquire has
  // returned, when the run that filled it is over.
  void OnChannels(const std::vector<SChannelRow>& table) override { channels = table; }
  void OnSample(std::size_t channel, int64_t hostTicks, double seconds, const uint8_t* bytes,
                std::size_t size) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The bytes are copied into the record, so that it does not depend on how long the caller's
    // buffer lives.
    m_samples.push_back({channel, hostTicks, seconds, std::vector<uint8_t>(bytes, bytes + size)});
    m_arrived.notify_all();
  }
  // Blocks until at least count samples are there, and returns at once if they already are. There
  // is no time limit, so count must be a number that the run reaches before it ends.
  void WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_arrived.wait(lock, [&] { return m_samples.size() >= count; });
  }
  // Returns a copy made under the lock, so the caller can go through it without holding up a
  // thread that is still delivering.
  std::vector<SDelivered> Samples() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples;
  }

  std::vector<SChannelRow> channels;

 private:
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::vector<SDelivered> m_samples;
};

// Keeps what the core reports that the tests look at.
class CRecordingEvents : public IAcquisitionEvents {
 public:
  // Step names and outcomes go into one list in the order they come. One successful hardware step
  // therefore leaves the pair "InitHardware", "done", and an empty list proves that no step began.
  void OnStepBegin(const std::string& entryName) override { steps.push_back(entryName); }
  void OnStepText(const std::string&) override {}
  void OnStepEnd(const std::string& outcome) override { steps.push_back(outcome); }
  void OnStepNote(const std::string&) override {}
  // Reports no signal, so the stops in these tests come from RequestStop on the session.
  int StopSignal() override { return 0; }
  void OnRunBegin(const SRunBegin&) override { ++begun; }
  void OnRunProgress(const SRunProgress&) override {}
  void OnSimulatedProgress(double) override {}
  void OnWrite(const SWriteOutcome& write) override { writes.push_back(write); }
  void OnSimulatedEnd(double simulatedSeconds) override { simulatedEnd = simulatedSeconds; }
  void OnStopped(ERunEnd why, const std::string& signalName) override {
    stoppedBy = why;
    stopName = signalName;
  }
  void OnOutput(const SOutputOutcome& output) override { outputs.push_back(output); }
  void OnSummary(const SRunSummary& run) override { summary = run; }
  void OnLoss(const std::string& text) override { losses.push_back(text); }
  void OnWarning(const std::string&) override {}

  std::vector<std::string> steps;
  int begun = 0;
  std::vector<SWriteOutcome> writes;
  // Starts at a value no run can report, so a missing OnSimulatedEnd differs from a run that ended
  // at 0 s.
  double simulatedEnd = -1.0;
  // Complete is also the value before any report, so a check for Complete here would not prove
  // that OnStopped was called. Signal and WriteFailed do prove it.
  ERunEnd stoppedBy = ERunEnd::Complete;
  std::string stopName;
  std::vector<SOutputOutcome> outputs;
  SRunSummary summary;
  std::vector<std::string> losses;
};

// Answers the plug-in's hardware steps without showing anything.
class CQuietSteps : public IStepEvents {
 public:
  void OnStepBegin(const std::string&) override {}
  void OnStepText(const std::string&) override {}
  void OnStepEnd(const std::string&) override {}
  void OnStepNote(const std::string&) override {}
  int StopSignal() override { return 0; }
};

std::string Module() { return CHostCore::ModuleBeside(CHostPlatform::ExecutableFolder()); }

// The suite shares one temporary folder, holding a default.json that is detected once. Tests work
// on numbered copies of it and name their other files through PathOf, so file names must differ
// between tests where a leftover would matter.
class HostCoreTest : public testing::Test {
 protected:
  // The default demo system, detected once: the detection takes its time in the plug-in.
  static void SetUpTestSuite() {
    // The random suffix keeps test programs that run at the same time out of each other's folders.
    std::random_device entropy;
    s_folder = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                         ("qorhost-core-" + std::to_string(entropy())));
    std::filesystem::create_directories(*s_folder);
    const std::string path = (*s_folder / "default.json").u8string();
    CQuietSteps quiet;
    // The step works on an existing file, so the empty configuration is created first and
    // detection then fills it with the demo system.
    ASSERT_TRUE(CHostCore::CreateConfiguration(path).Ok());
    const SHostResult detected = CHostCore::RunStep(EHardwareStep::Detect, path, Module(), quiet);
    ASSERT_TRUE(detected.Ok()) << detected.message;
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    // The error code overload keeps a file that cannot be removed from throwing out of the
    // teardown.
    std::filesystem::remove_all(*s_folder, ignored);
    delete s_folder;
  }

  // A copy of the default configuration for one test: a run's hardware step saves it.
  std::string Configuration() {
    // The counter makes each name new: run-1.json, run-2.json and so on. copy_file throws if its
    // target exists, so a repeated name would fail the test here.
    const std::filesystem::path copy = *s_folder / ("run-" + std::to_string(++s_copies) + ".json");
    std::filesystem::copy_file(*s_folder / "default.json", copy);
    return copy.u8string();
  }
  static std::string PathOf(const std::string& name) { return (*s_folder / name).u8string(); }

  // A simulated run from kStart on a fresh copy of the configuration. Each call makes another
  // copy, so two requests start from the same content even after the first run has saved its file.
  // Tests pass 0 seconds where their advances or a stop decide the length.
  SAcquisitionRequest Request(double seconds) {
    SAcquisitionRequest request;
    request.configuration = Configuration();
    request.modulePath = Module();
    request.seconds = seconds;
    request.simulated = true;
    request.hasStart = true;
    request.startTicks = kStart;
    return request;
  }

  static SConfigurationTree TreeOf(const std::string& path) {
    SConfigurationTree tree;
    const SHostResult shown = CHostCore::Show(path, tree);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. On failure the caller goes on with whatever the tree holds.
    EXPECT_TRUE(shown.Ok()) << shown.message;
    return tree;
  }

  static std::filesystem::path* s_folder;
  static int s_copies;
};

std::filesystem::path* HostCoreTest::s_folder = nullptr;
int HostCoreTest::s_copies = 0;

// Reads the bytes as they are, without line end conversion, so contents can be compared exactly. A
// file that cannot be opened gives an empty string. Paths are UTF-8 strings throughout, hence
// u8path.
std::string ReadText(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(HostCoreTest, TheSinkReceivesWhatTheCsvOfTheSameRunHolds) {
  SAcquisitionRequest request = Request(3.0);
  request.csvPath = PathOf("sink.csv");
  SValueWrite write;
  write.text = "13=3412@1";
  write.packetId = kAnalogOutput;
  // The bytes stand in the order they are sent, and the report shows them as hex in that same
  // order: 0x34, 0x12 becomes "channel 13 = 3412".
  write.bytes = {0x34, 0x12};
  write.seconds = 1.0;
  request.writes = {write};
  CRecordingEvents events;
  CRecordingSink sink;
  const SHostResult result = CHostCore::Acquire(request, events, &sink);
  ASSERT_TRUE(result.Ok()) << result.message;

  // The catalog turns the sink's channel index back into an identifier and supplies what
  // FormatValue needs to print the raw bytes.
  const CChannelCatalog catalog(TreeOf(request.configuration));
  const std::vector<CCsvReader::SRow> rows = CCsvReader::ParseCsv(ReadText(request.csvPath), request.csvPath);
  const std::vector<SDelivered> samples = sink.Samples();
  ASSERT_EQ(rows.size(), samples.size());
  // Guards against two empty lists comparing equal. The default system delivers roughly 65,536
  // samples in 45 s, about 1,456 per second, so 3 s give over 4,000.
  ASSERT_GT(samples.size(), 1000u);
  // Row i is held against sample i, so the order of delivery is checked along with the contents.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SChannel& channel = catalog.Channels().at(samples[i].channel);
    SSample sample;
    sample.packetId = channel.id;
    sample.timeStamp = samples[i].ticks;
    sample.bytes = samples[i].bytes;
    ASSERT_EQ(rows[i].channel, channel.id) << "row " << i;
    ASSERT_EQ(rows[i].ticks, samples[i].ticks) << "row " << i;
    ASSERT_EQ(rows[i].seconds, samples[i].seconds) << "row " << i;
    // The sink's bytes go through the same formatter as the file's. This shows that both got the
    // same value, not that the text format itself is right.
    ASSERT_EQ(rows[i].value, CCsvWriter::FormatValue(channel, sample)) << "row " << i;
  }
  ASSERT_EQ(events.writes.size(), 1u);
  EXPECT_EQ(events.writes[0].what, "channel 13 = 3412");
  EXPECT_EQ(events.writes[0].result, 0);
  ASSERT_EQ(events.outputs.size(), 1u);
  EXPECT_EQ(events.outputs[0].state, SOutputOutcome::EState::Whole);
  EXPECT_EQ(events.steps, (std::vector<std::string>{"InitHardware", "done"}));
  EXPECT_EQ(events.simulatedEnd, 3.0);
  EXPECT_TRUE(events.summary.simulated);
  EXPECT_TRUE(events.losses.empty());
}

TEST_F(HostCoreTest, ASessionSteppedInSecondsDeliversTheSamplesAndSummaryOfOneRun) {
  // The session below makes its own Request instead of reusing this one: this run saves its
  // configuration, and both runs must begin with the same file.
  const SAcquisitionRequest request = Request(4.0);
  CRecordingEvents oneRun;
  CRecordingSink whole;
  const SHostResult ran = CHostCore::Acquire(request, oneRun, &whole);
  ASSERT_TRUE(ran.Ok()) << ran.message;

  CRecordingEvents stepped;
  CRecordingSink steps;
  CHostSession session(Request(4.0), stepped, &steps);
  ASSERT_TRUE(session.Start().Ok());
  // Four advances of 1 s add up to exactly the 4 s requested, so the run counts as complete before
  // End is called.
  for (int second = 0; second < 4; ++second) ASSERT_TRUE(session.Advance(1.0).Ok());
  EXPECT_EQ(session.RunEnd(), ERunEnd::Complete);
  const SHostResult ended = session.End();
  ASSERT_TRUE(ended.Ok()) << ended.message;

  EXPECT_EQ(whole.Samples().size(), steps.Samples().size());
  // The vectors compare element by element, covering channel, tick, seconds and bytes. The check
  // says only that they differ, so the size comparison above gives the first hint.
  EXPECT_TRUE(whole.Samples() == steps.Samples());
  EXPECT_EQ(oneRun.summary.table.rows, stepped.summary.table.rows);
  EXPECT_EQ(oneRun.summary.startText, stepped.summary.startText);
  // The run's sink got the same channel table as the session holds.
  ASSERT_EQ(whole.channels.size(), session.Channels().size());
  for (std::size_t i = 0; i < whole.channels.size(); ++i) EXPECT_EQ(whole.channels[i].id, session.Channels()[i].id);
}

TEST_F(HostCoreTest, AWriteReachesTheOutputChannelFromTheNextSampleOn) {
  CRecordingEvents events;
  CRecordingSink sink;
  CHostSession session(Request(0.0), events, &sink);
  ASSERT_TRUE(session.Start().Ok());
  ASSERT_TRUE(session.Advance(1.0).Ok());
  ASSERT_TRUE(session.Write(kAnalogOutput, {0x34, 0x12}).Ok());
  ASSERT_EQ(events.writes.size(), 1u);
  // The tick that the write itself reports is the dividing line. A sample due at exactly this tick
  // still carries the old value, which is why the comparisons below use greater than.
  const int64_t writtenAt = events.writes[0].hostTicks;
  ASSERT_TRUE(session.Advance(1.0).Ok());
  ASSERT_TRUE(session.End().Ok());

  // Finds the table index that the sink uses for channel 13. If the channel were missing, at()
  // would throw instead of letting the loop run past the end.
  std::size_t index = 0;
  while (session.Channels().at(index).id != kAnalogOutput) ++index;
  std::size_t before = 0;
  std::size_t after = 0;
  for (const SDelivered& sample : sink.Samples()) {
    if (sample.channel != index) continue;
    const std::vector<uint8_t> expected =
        sample.ticks > writtenAt ? std::vector<uint8_t>{0x34, 0x12} : std::vector<uint8_t>{0x00, 0x00};
    EXPECT_EQ(sample.bytes, expected) << "at tick " << sample.ticks;
    // The conditional picks which of the two counters is incremented.
    ++(sample.ticks > writtenAt ? after : before);
  }
  EXPECT_EQ(before, 51u);  // 50 per second, from the start up to and including the write's tick
  // One sample every 20 ms, from 1.02 s up to and including 2.00 s, makes 50. The sample at 1.00 s
  // belongs to the count before.
  EXPECT_EQ(after, 50u);
}

TEST_F(HostCoreTest, TheChannelTableNamesEachChannelsTypeAndKind) {
  CRecordingEvents events;
  CHostSession session(Request(0.0), events);
  ASSERT_TRUE(session.Start().Ok());
  // The reference is used after End, so the session has to keep its table until it is destroyed.
  const std::vector<SChannelRow>& channels = session.Channels();
  ASSERT_TRUE(session.End().Ok());
  // Looks a row up by identifier and returns a copy. An unknown identifier records a failure and
  // yields a default row, so the remaining expectations still run.
  const auto row = [&](uint32_t id) {
    for (const SChannelRow& channel : channels) {
      if (channel.id == id) return channel;
    }
    ADD_FAILURE() << "no channel " << id;
    return SChannelRow();
  };
  struct SExpected {
    uint32_t id;
    const char* type;
    const char* kind;
    double rate;
    std::size_t valueBytes;
  };
  for (const SExpected& expected : {SExpected{kSawtooth, "double", "number", 100.0, 8},
                                    SExpected{10, "uint8", "number", 5.0, 1},
                                    SExpected{kAnalogOutput, "uint16", "number", 50.0, 2}}) {
    const SChannelRow channel = row(expected.id);
    EXPECT_EQ(channel.type, expected.type) << expected.id;
    EXPECT_EQ(channel.kind, expected.kind) << expected.id;
    EXPECT_EQ(channel.rate, expected.rate) << expected.id;
    EXPECT_EQ(channel.valueBytes, expected.valueBytes) << expected.id;
    EXPECT_TRUE(channel.active) << expected.id;
  }
  // Strictly less than, so this proves both that the table is sorted by identifier and that no
  // identifier occurs twice.
  for (std::size_t i = 1; i < channels.size(); ++i) EXPECT_LT(channels[i - 1].id, channels[i].id);
}

TEST_F(HostCoreTest, AStopFromAnotherThreadEndsTheRunAsItsSignalEndsQorhostAcquire) {
  struct SCase {
    int signal;
    const char* name;
    int code;  // of End
  };
  // Both signals stop the run in the same way but differ in the result of End: Ctrl-C counts as a
  // normal end with code 0, while SIGTERM gives the exit code of that signal.
  for (const SCase& test : {SCase{SIGINT, "Ctrl-C", 0}, SCase{SIGTERM, "SIGTERM", CHostPlatform::ExitCodeOf(SIGTERM)}}) {
    SCOPED_TRACE(test.name);
    SAcquisitionRequest request = Request(0.0);
    // The signal number is part of the name, so the second case does not meet the first one's
    // file.
    request.csvPath = PathOf(std::string("stopped-") + std::to_string(test.signal) + ".csv");
    CRecordingEvents events;
    CRecordingSink sink;
    CHostSession session(request, events, &sink);
    ASSERT_TRUE(session.Start().Ok());
    // Advance blocks this thread, so the stop has to come from another. It waits for 5,000
    // samples, about 3.4 s of simulated time, which ensures that the run is well under way when
    // the request arrives.
    std::thread stopper([&] {
      sink.WaitFor(5000);
      session.RequestStop(test.signal);
    });
    // Far more than the stop lets it run: a simulated day.
    const SHostResult advanced = session.Advance(86400.0);
    // The join comes before any assertion that can leave the function. Destroying a std::thread
    // that is still joinable would terminate the whole program.
    stopper.join();
    ASSERT_TRUE(advanced.Ok()) << advanced.message;
    EXPECT_EQ(session.RunEnd(), ERunEnd::Signal);
    // A later advance returns at once: the run stays stopped.
    ASSERT_TRUE(session.Advance(1.0).Ok());
    EXPECT_EQ(session.RunEnd(), ERunEnd::Signal);
    const SHostResult ended = session.End();
    EXPECT_EQ(ended.code, test.code) << ended.message;
    EXPECT_EQ(events.stoppedBy, ERunEnd::Signal);
    EXPECT_EQ(events.stopName, test.name);
    EXPECT_LT(events.simulatedEnd, 86400.0);
    // The file holds every sample that was delivered.
    const std::vector<CCsvReader::SRow> rows = CCsvReader::ParseCsv(ReadText(request.csvPath), request.csvPath);
    EXPECT_EQ(rows.size(), sink.Samples().size());
    // At least, not exactly: more samples can arrive between the wait's end and the moment the
    // stop takes effect.
    EXPECT_GE(rows.size(), 5000u);
  }
}

TEST_F(HostCoreTest, ARealTimeSessionDeliversWhileItWaitsAndStopsOnRequest) {
  SAcquisitionRequest request = Request(0.0);
  // Uses the real clock, which cannot start at a chosen tick, so the fixed start is dropped as
  // well.
  request.simulated = false;
  request.hasStart = false;
  CRecordingEvents events;
  CRecordingSink sink;
  CHostSession session(request, events, &sink);
  ASSERT_TRUE(session.Start().Ok());
  std::thread stopper([&] {
    // Samples arrive while the session waits: the writer thread hands them over as they come.
    sink.WaitFor(300);
    session.RequestStop(SIGINT);
  });
  // The hour is only an upper bound. If samples were held back until the advance ended, the
  // stopper would not wake and this call would wait the full time.
  const SHostResult waited = session.Advance(3600.0);
  stopper.join();
  ASSERT_TRUE(waited.Ok()) << waited.message;
  EXPECT_EQ(session.RunEnd(), ERunEnd::Signal);
  const SHostResult ended = session.End();
  EXPECT_TRUE(ended.Ok()) << ended.message;
  EXPECT_EQ(events.stopName, "Ctrl-C");
  EXPECT_GE(sink.Samples().size(), 300u);
}

// Fails at its hundredth sample, as a consumer whose memory ran out does.
class CFailingSink : public ISampleSink {
 public:
  void OnChannels(const std::vector<SChannelRow>&) override {}
  void OnSample(std::size_t, int64_t, double, const uint8_t*, std::size_t) override {
    // The counter is raised before the test, so 99 calls succeed and the hundredth throws. The
    // failed call is included in calls.
    if (++calls == 100) throw std::runtime_error("no room for the samples");
  }
  std::size_t calls = 0;
};

TEST_F(HostCoreTest, ASinkThatFailsEndsTheRunAsAFailedWriteWithTheFilesEndingThere) {
  // Longer than the queue holds (65,536 samples, 45 s of the default system): the clock waits for
  // the writer thread, so the run cannot reach its end before the writer has failed.
  SAcquisitionRequest request = Request(3600.0);
  request.csvPath = PathOf("failing-sink.csv");
  CRecordingEvents events;
  CFailingSink sink;
  // The sink's exception must not leave Acquire. It comes back as a failed result whose message
  // contains the exception's text.
  const SHostResult result = CHostCore::Acquire(request, events, &sink);
  EXPECT_EQ(result.code, static_cast<int>(EExitCode::Failure));
  EXPECT_NE(result.message.find("no room for the samples"), std::string::npos) << result.message;
  EXPECT_NE(result.message.find("the files end early"), std::string::npos) << result.message;
  EXPECT_EQ(events.stoppedBy, ERunEnd::WriteFailed);
  EXPECT_LT(events.simulatedEnd, 3600.0);
  ASSERT_EQ(events.outputs.size(), 1u);
  EXPECT_EQ(events.outputs[0].state, SOutputOutcome::EState::EndsEarly);
  // The file holds the samples that the sink took, and ends before the one it failed on, as the
  // summary does.
  EXPECT_EQ(sink.calls, 100u);
  // Exactly 100 calls shows that the sink was not called again after it threw. The file then holds
  // the 99 samples it accepted.
  EXPECT_EQ(CCsvReader::ParseCsv(ReadText(request.csvPath), request.csvPath).size(), sink.calls - 1);
  uint64_t counted = 0;
  // Row 0 is skipped, and the third column of each following row is added up as that channel's
  // number of samples. The total has to be 99 too.
  for (std::size_t i = 1; i < events.summary.table.rows.size(); ++i) counted += std::stoull(events.summary.table.rows[i][2]);
  EXPECT_EQ(counted, sink.calls - 1);
}

TEST_F(HostCoreTest, ShowGivesEveryChannelOfTheConfigurationAsShowJsonPrintsThem) {
  const std::string path = Configuration();
  std::string json;
  const SHostResult shown = CHostCore::ShowJson(path, json);
  ASSERT_TRUE(shown.Ok()) << shown.message;
  // rfind with position 0 matches at the very beginning or not at all, so this is a test for a
  // prefix.
  EXPECT_EQ(json.rfind("{\n  \"file\": ", 0), 0u) << json;
  EXPECT_NE(json.find(std::string("\"driver\": \"") + CHostCore::DriverId() + "\""), std::string::npos);
  std::size_t channels = 0;
  for (std::size_t at = json.find("\"kind\": \"channel\""); at != std::string::npos;
       at = json.find("\"kind\": \"channel\"", at + 1)) {
    ++channels;
  }
  EXPECT_EQ(channels, CChannelCatalog(TreeOf(path)).Channels().size());
  // Keeps the comparison above from passing with zero on both sides.
  EXPECT_GE(channels, 11u);

  const std::string missing = PathOf("no-configuration.json");
  const SHostResult refused = CHostCore::ShowJson(missing, json);
  EXPECT_EQ(refused.code, static_cast<int>(EExitCode::Failure));
  EXPECT_NE(refused.message.find(missing), std::string::npos) << refused.message;
}

// Turns the host library's seams off again at the end of a test, also one that failed half-way.
struct SSeamsReset {
  // Restores the seams on destruction, so an ASSERT that returns early cannot leave the small size
  // limit or the recorded sleeps in force for the next test.
  ~SSeamsReset() { QorTest::Reset(); }
};

TEST_F(HostCoreTest, AStepWhoseSaveWouldOutgrowTheLoadsLimitIsRefusedBeforeItsFirstWait) {
  // The default configuration written compact, and a load's limit of just its size: laid out as a
  // save writes it, the file would take more than a load reads.
  const std::string path = Configuration();
  const std::string compact = nlohmann::ordered_json::parse(ReadText(path)).dump();
  std::ofstream(std::filesystem::u8path(path), std::ios::binary) << compact;
  const SSeamsReset reset;
  // The compact file itself still fits the limit exactly and can be loaded. Only the laid-out form
  // that a save would write is larger.
  QorTest::SetConfigurationMaxBytes(compact.size());
  // Waits are recorded, so the count of 0 further down proves that the refusal came before the
  // first of them.
  QorTest::RecordSleeps(true);
  SAcquisitionRequest request = Request(1.0);
  request.configuration = path;
  CRecordingEvents events;
  // The braces run the three calls in order before the loop body sees the first result. The checks
  // after the loop therefore cover them together.
  for (const SHostResult& refused : {CHostCore::RunStep(EHardwareStep::Init, path, Module(), events),
                                     CHostCore::RunStep(EHardwareStep::Sync, path, Module(), events),
                                     CHostCore::Acquire(request, events)}) {
    EXPECT_EQ(refused.code, static_cast<int>(EExitCode::Failure)) << refused.message;
    EXPECT_NE(refused.message.find(" is not run, as its save would be refused: " + path +
                                   ": cannot be saved: the configuration would take "),
              std::string::npos)
        << refused.message;
    EXPECT_NE(refused.message.find(" bytes, more than the " + std::to_string(compact.size()) + " bytes that a load reads"),
              std::string::npos)
        << refused.message;
  }
  // No step began, nothing waited, and the file is as it was.
  EXPECT_TRUE(events.steps.empty());
  EXPECT_EQ(QorTest::GetRecordedSleepCount(), 0u);
  EXPECT_EQ(events.begun, 0);
  EXPECT_EQ(ReadText(path), compact);

  // With room for the laid-out file, the step runs and saves it.
  QorTest::SetConfigurationMaxBytes(compact.size() * 4);
  const SHostResult initialised = CHostCore::RunStep(EHardwareStep::Init, path, Module(), events);
  EXPECT_TRUE(initialised.Ok()) << initialised.message;
  EXPECT_EQ(events.steps, (std::vector<std::string>{"InitHardware", "done"}));
  EXPECT_GT(ReadText(path).size(), compact.size());
}

// Somebody's file at the configuration's lock name: every step that saves is refused before it
// starts, instead of running and finding its save refused at its end.
TEST_F(HostCoreTest, AStepWhoseLockNameHoldsSomebodysFileIsRefusedBeforeItStarts) {
  const std::string path = Configuration();
  const std::string before = ReadText(path);
  // The lock name is the configuration's full path with ".lock" appended. The content is not that
  // of a qorhost lock, so the file must be neither taken over nor deleted.
  std::ofstream(std::filesystem::u8path(path + ".lock"), std::ios::binary) << "my notes\n";
  SAcquisitionRequest request = Request(1.0);
  request.configuration = path;
  CRecordingEvents events;
  for (const SHostResult& refused : {CHostCore::RunStep(EHardwareStep::Detect, path, Module(), events),
                                     CHostCore::RunStep(EHardwareStep::Init, path, Module(), events),
                                     CHostCore::Acquire(request, events)}) {
    EXPECT_EQ(refused.code, static_cast<int>(EExitCode::Usage)) << refused.message;
    EXPECT_EQ(refused.message.rfind(path + ".lock is not a lock of qorhost; ", 0), 0u) << refused.message;
    EXPECT_NE(refused.message.find(" is not run, as its save would be refused; nothing was written"), std::string::npos)
        << refused.message;
  }
  EXPECT_TRUE(events.steps.empty());
  EXPECT_EQ(events.begun, 0);
  // Both files must be unchanged: the configuration because no step ran, and the notes because
  // they belong to somebody else.
  EXPECT_EQ(ReadText(path), before);
  EXPECT_EQ(ReadText(path + ".lock"), "my notes\n");
  // Without it, the step runs.
  std::filesystem::remove(std::filesystem::u8path(path + ".lock"));
  EXPECT_TRUE(CHostCore::RunStep(EHardwareStep::Init, path, Module(), events).Ok());
}

TEST_F(HostCoreTest, FailuresCarryTheExitCodeAndTheMessageOfTheCommandLine) {
  CQuietSteps quiet;
  const std::string missing = PathOf("missing.json");
  const SHostResult step = CHostCore::RunStep(EHardwareStep::Init, missing, Module(), quiet);
  EXPECT_EQ(step.code, static_cast<int>(EExitCode::Failure));
  EXPECT_NE(step.message.find(missing), std::string::npos) << step.message;

  SAcquisitionRequest noModule = Request(1.0);
  noModule.modulePath = PathOf("no-such-module");
  CRecordingEvents events;
  const SHostResult loaded = CHostCore::Acquire(noModule, events);
  EXPECT_EQ(loaded.code, static_cast<int>(EExitCode::Failure));
  EXPECT_NE(loaded.message.find("loading the module failed"), std::string::npos) << loaded.message;

  SAcquisitionRequest request = Request(0.0);
  CHostSession session(request, events);
  // An advance before Start is refused as wrong usage and does not spoil the session, since Start
  // succeeds right after it.
  const SHostResult early = session.Advance(1.0);
  EXPECT_EQ(early.code, static_cast<int>(EExitCode::Usage));
  EXPECT_NE(early.message.find("not started"), std::string::npos) << early.message;
  ASSERT_TRUE(session.Start().Ok());
  struct SWriteCase {
    uint32_t channel;
    std::vector<uint8_t> bytes;
    EExitCode code;
    const char* says;
  };
  // The first three cases are wrong usage: an unknown channel, and lengths of 0 and 9 outside the
  // 1 to 8 bytes allowed. The last is well formed, but the plug-in refuses to set the sawtooth
  // channel, so it counts as a failure.
  for (const SWriteCase& test : {SWriteCase{999, {1}, EExitCode::Usage, "holds no channel with the identifier 999"},
                                 SWriteCase{kAnalogOutput, {}, EExitCode::Usage, "0 bytes, where 1 to 8"},
                                 SWriteCase{kAnalogOutput, std::vector<uint8_t>(9, 1), EExitCode::Usage, "9 bytes"},
                                 SWriteCase{kSawtooth, {1}, EExitCode::Failure, "SetPacketValue refused channel 3 = 01"}}) {
    const SHostResult written = session.Write(test.channel, test.bytes);
    EXPECT_EQ(written.code, static_cast<int>(test.code)) << test.says;
    EXPECT_NE(written.message.find(test.says), std::string::npos) << written.message;
  }
  EXPECT_TRUE(session.End().Ok());
  // End can be called once. A second call is refused as wrong usage.
  EXPECT_EQ(session.End().code, static_cast<int>(EExitCode::Usage));
}

// The host clock counts signed 64-bit ticks of 100 ns: a start, or an end, past 2^62 ticks of 0 is
// refused before anything runs (no hardware step, no file), in real time as in simulated time, with
// the range; so is a session's advance past it. Today's real clock reads far below 2^62 - 1e11 s.
TEST_F(HostCoreTest, AStartOrARunLengthPastTheTickRangeIsRefusedBeforeAnythingRuns) {
  struct SRangeCase {
    bool simulated;
    bool hasStart;
    int64_t startTicks;
    double seconds;
    const char* says;
  };
  // 2^62 is 4611686018427387904 ticks, or about 461,168,601,842 s at 10,000,000 ticks per second,
  // which is the figure in the message for a start at 0.
  constexpr int64_t kLimit = int64_t{1} << 62;
  // The lengths probe different sizes. 1e12 s and 9.3e11 s are 1e19 and 9.3e18 ticks, more than a
  // signed 64-bit number holds, while 4.7e11 s fits one but exceeds 2^62. The run of 101 s starts
  // 100 s before the limit and so passes it by 1 s; the last two starts lie one tick outside on
  // either side.
  const SRangeCase cases[] = {
      {false, false, 0, 1e12, "a run of 1e+12 s from host tick"},
      {false, false, 0, 9.3e11, "would run past 2^62 ticks (100 ns each, about 14,600 years from 0)"},
      {true, false, 0, 1e12, "would run past 2^62 ticks"},
      {true, true, 0, 4.7e11, "at most 461168601842 s from this start"},
      {true, true, kLimit - 1000000000, 101.0, "a run of 101 s from host tick 4611686017427387904"},
      {true, true, kLimit + 1, 1.0, "start 4611686018427387905: out of range (host ticks of 100 ns from 1970"},
      {true, true, -kLimit - 1, 1.0, "start -4611686018427387905: out of range"},
  };
  for (const SRangeCase& test : cases) {
    SCOPED_TRACE(test.says);
    SAcquisitionRequest request = Request(test.seconds);
    request.simulated = test.simulated;
    request.hasStart = test.hasStart;
    request.startTicks = test.startTicks;
    // The cases can share one file name because none of them may create the file.
    request.csvPath = PathOf("range.csv");
    CRecordingEvents events;
    const SHostResult refused = CHostCore::Acquire(request, events);
    EXPECT_EQ(refused.code, static_cast<int>(EExitCode::Usage));
    EXPECT_NE(refused.message.find(test.says), std::string::npos) << refused.message;
    EXPECT_TRUE(events.steps.empty());
    EXPECT_EQ(events.begun, 0);
    EXPECT_FALSE(std::filesystem::exists(PathOf("range.csv")));
  }
  // Near the edge: 100 s before 2^62 ticks, a short run is taken.
  SAcquisitionRequest edge = Request(0.01);
  // The same start that was refused with 101 s: 0.01 s is 100,000 ticks and ends well before the
  // limit.
  edge.startTicks = kLimit - 1000000000;
  CRecordingEvents events;
  EXPECT_TRUE(CHostCore::Acquire(edge, events).Ok());

  CHostSession session(Request(0.0), events);
  ASSERT_TRUE(session.Start().Ok());
  ASSERT_TRUE(session.Advance(0.5).Ok());
  const SHostResult advanced = session.Advance(1e12);
  EXPECT_EQ(advanced.code, static_cast<int>(EExitCode::Usage));
  EXPECT_NE(advanced.message.find("would run past 2^62 ticks"), std::string::npos) << advanced.message;
  // The refused advance must not move the clock. The session still stands at 0.5 s and accepts a
  // further advance.
  EXPECT_EQ(session.Elapsed(), 0.5);
  EXPECT_TRUE(session.Advance(0.5).Ok());
  EXPECT_TRUE(session.End().Ok());
}

}  // namespace
