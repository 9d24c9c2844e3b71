// qorhost acquire --simulated as a user runs it, checked against the plug-in run in this process on the
// manual clock and manual timers with every tick fired exactly at its deadline, on a fresh thread (as a
// timer's own): the CSV of the run must hold, row for row, what that harness delivers in time order
// (time stamps, values, traffic records, draws of rand).
// Beside that: an hour of the default demo system complete on each channel's period grid, a --write
// that shows from the next sample on, and two runs with the same --start giving identical files (their
// wall-clock times too).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "Driver/EntryPoints.h"
#include "Driver/RegisteredCallbacks.h"
#include "EveryKindConfiguration.h"
#include "PluginTestSupport.h"
#include "QorhostRunner.h"

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
// An arbitrary first reading of the simulated clock.
constexpr int64_t kStart = 123456789012;

// How the test reads a channel's samples: the bytes the callback delivers and the CSV's text of them.
enum class EShape { Double, UInt8, UInt16, CanFdDual };

struct SChannelShape {
  EShape shape;
  double rate;  // samples per second (traffic: record pairs per period come at rate / 10)
};

// The default demo system as detection writes it.
const std::map<uint32_t, SChannelShape> kDefaultChannels = {
    {3, {EShape::Double, 100}},  {4, {EShape::Double, 1}},    {5, {EShape::Double, 20}},
    {6, {EShape::Double, 2}},    {7, {EShape::Double, 5}},    {8, {EShape::Double, 1000}},
    {9, {EShape::Double, 200}},  {10, {EShape::UInt8, 5}},    {11, {EShape::UInt8, 20}},
    {13, {EShape::UInt16, 50}},  {14, {EShape::UInt8, 50}},
};

constexpr uint32_t kCanFdDualId = 3;
constexpr uint8_t kStatisticRecordKind = 0x60;
constexpr std::size_t kStatisticRecordBytes = 16;
constexpr std::size_t kCanFdDualFrameBytes = 72;

// One CAN FD two-channel traffic channel with every frame kind on.
constexpr const char* kTrafficConfiguration = R"({
  "format": "RtQorConfiguration", "version": 1,
  "systems": [
    {
      "driver": "44454D4F-0001-151A-4445-4D4F2D514F52", "kind": 16, "type": 1, "id": 1, "name": "Bus traffic",
      "children": [
        { "kind": 33, "type": 3, "id": 2, "name": "CAN FD",
          "parameters": { "errorFrames": true, "remoteFrames": true, "dataFrames": true, "statusFrames": true,
                          "statisticFrames": true, "transmitFrames": true },
          "children": [ { "kind": 48, "type": 7, "id": 3, "name": "CAN FD dual", "sampleRate": 1000.0,
                          "busFormat": 265 } ] }
      ]
    }
  ]
})";

std::size_t BytesOf(EShape shape, const uint8_t* value) {
  switch (shape) {
    case EShape::Double:
      return 8;
    case EShape::UInt8:
      return 1;
    case EShape::UInt16:
      return 2;
    case EShape::CanFdDual:
      return value[0] == kStatisticRecordKind ? kStatisticRecordBytes : kCanFdDualFrameBytes;
  }
  return 0;
}

// The CSV text of a sample, written here from the documented value formats: shortest round-trip
// doubles are compared as numbers, integers in decimal, records in hex.
bool SameValue(EShape shape, const std::vector<uint8_t>& bytes, const std::string& text) {
  switch (shape) {
    case EShape::Double: {
      double value;
      std::memcpy(&value, bytes.data(), sizeof value);
      char* end = nullptr;
      const double parsed = std::strtod(text.c_str(), &end);
      if (end != text.c_str() + text.size()) return false;
      return parsed == value || (std::isnan(parsed) && std::isnan(value));
    }
    case EShape::UInt8:
      return text == std::to_string(bytes[0]);
    case EShape::UInt16:
      return text == std::to_string(bytes[0] | (bytes[1] << 8));
    case EShape::CanFdDual: {
      static const char kDigits[] = "0123456789ABCDEF";
      std::string hex;
      for (const uint8_t byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
      }
      return hex == text;
    }
  }
  return false;
}

struct SCsvRow {
  std::string seconds;
  int64_t ticks = 0;
  uint32_t channel = 0;
  std::string value;
};

// Reads the rows of a qorhost CSV one at a time (the names in these tests hold no commas).
class CCsvRows {
 public:
  explicit CCsvRows(const std::filesystem::path& path) : m_in(path, std::ios::binary) {
    std::string header;
    std::getline(m_in, header);
    m_ok = header == "time_s,ticks,channel,name,value";
  }
  bool HeaderOk() const { return m_ok; }
  bool Next(SCsvRow& row) {
    std::string line;
    if (!std::getline(m_in, line)) return false;
    const std::size_t a = line.find(',');
    const std::size_t b = line.find(',', a + 1);
    const std::size_t c = line.find(',', b + 1);
    const std::size_t d = line.find(',', c + 1);
    if (d == std::string::npos) return false;
    row.seconds = line.substr(0, a);
    row.ticks = std::stoll(line.substr(a + 1, b - a - 1));
    row.channel = static_cast<uint32_t>(std::stoul(line.substr(b + 1, c - b - 1)));
    row.value = line.substr(d + 1);
    return true;
  }

 private:
  std::ifstream m_in;
  bool m_ok = false;
};

std::string SecondsText(int64_t ticks) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%07lld", static_cast<long long>(ticks / kTicksPerSecond),
                static_cast<long long>(ticks % kTicksPerSecond));
  return text;
}

// A record the harness delivered, held until no earlier one can come.
struct SHarnessRecord {
  uint32_t channel;
  int64_t ticks;
  std::vector<uint8_t> bytes;
};

// What the harness delivered, compared on the fly with the rows of the CSV: in time order (then channel
// identifier, then delivery), as far as every timer has ticked.
struct SComparison {
  CCsvRows* rows = nullptr;
  const std::map<uint32_t, SChannelShape>* channels = nullptr;
  uint64_t records = 0;
  uint64_t mismatches = 0;
  std::map<uint32_t, uint64_t> perChannel;
  std::vector<SHarnessRecord> pending;
};

SComparison* g_comparison = nullptr;

void Mismatch(const std::string& what) {
  if (++g_comparison->mismatches <= 5) ADD_FAILURE() << "record " << g_comparison->records << ": " << what;
}

int32_t QOR_CDECL HoldRecord(uint32_t packetId, int32_t, const int64_t* timeStamp, int32_t, const void* value) {
  SComparison& comparison = *g_comparison;
  const auto channel = comparison.channels->find(packetId);
  if (channel == comparison.channels->end()) {
    Mismatch("channel " + std::to_string(packetId) + " is not expected");
    return 0;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(value);
  comparison.pending.push_back({packetId, *timeStamp, {bytes, bytes + BytesOf(channel->second.shape, bytes)}});
  return 0;
}

void CompareRecord(const SHarnessRecord& record) {
  SComparison& comparison = *g_comparison;
  ++comparison.records;
  ++comparison.perChannel[record.channel];
  SCsvRow row;
  if (!comparison.rows->Next(row)) {
    Mismatch("the CSV ends before it");
  } else if (row.channel != record.channel || row.ticks != record.ticks ||
             !SameValue(comparison.channels->at(record.channel).shape, record.bytes, row.value)) {
    Mismatch("the harness delivered channel " + std::to_string(record.channel) + " at " +
             std::to_string(record.ticks) + ", the CSV holds channel " + std::to_string(row.channel) + " at " +
             std::to_string(row.ticks) + " with " + row.value);
  }
}

// Every timer has ticked at or after passed: the records up to it are complete, and go out in order.
void ComparePassed(int64_t passed) {
  std::vector<SHarnessRecord>& pending = g_comparison->pending;
  std::stable_sort(pending.begin(), pending.end(), [](const SHarnessRecord& a, const SHarnessRecord& b) {
    return a.ticks != b.ticks ? a.ticks < b.ticks : a.channel < b.channel;
  });
  std::size_t done = 0;
  while (done < pending.size() && pending[done].ticks <= passed) CompareRecord(pending[done++]);
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
}

struct SWrite {
  uint32_t id;
  std::vector<uint8_t> bytes;
  double seconds;
  std::string argument;  // for qorhost --write
};

class SimulatedRunTest : public PluginTest {
 protected:
  void TearDown() override {
    g_comparison = nullptr;
    PluginTest::TearDown();
  }

  std::string DefaultConfiguration() {
    const std::string path = m_runner.PathOf("demo.json");
    EXPECT_EQ(0, m_runner.Run({"new", path}).exitCode);
    EXPECT_EQ(0, m_runner.Run({"detect", path}).exitCode);
    return path;
  }

  SQorhostRun Acquire(const std::string& configuration, double seconds, std::vector<std::string> more) {
    std::vector<std::string> arguments = {"acquire", configuration, "--simulated", "--start", std::to_string(kStart),
                                          "--seconds", std::to_string(seconds)};
    arguments.insert(arguments.end(), more.begin(), more.end());
    SQorhostRun run = m_runner.Run(arguments);
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    return run;
  }

  // Runs the configuration in this process: InitHardware, Prepare at origin, Start, then every tick of
  // every running timer exactly at its deadline (same deadline: in start order), the writes after the
  // ticks due at their time, up to and including origin + seconds; every record goes to callback, and
  // passed(t) after each tick says that every timer has ticked at t or later (INT64_MAX at the end).
  // All on a thread of its own, whose draws start as a new timer thread's do: the configurations here
  // have one timer each.
  void RunHarness(const std::string& configuration, int64_t origin, double seconds, const std::vector<SWrite>& writes,
                  DATA_CALLBACK callback, const std::function<void(int64_t)>& passed) {
    std::thread fresh([&] { RunHarnessHere(configuration, origin, seconds, writes, callback, passed); });
    fresh.join();
  }

  void RunHarnessHere(const std::string& configuration, int64_t origin, double seconds,
                      const std::vector<SWrite>& writes, DATA_CALLBACK callback,
                      const std::function<void(int64_t)>& passed) {
    DataCallback.store(callback);
    const WideString path = ToWide(std::filesystem::u8path(configuration));
    ASSERT_EQ(S_OK, InitHardware(path.c_str(), 0));
    QorTest::SetTimeStamp(origin);
    ASSERT_EQ(S_OK, PrepareAcquisition(0));
    ASSERT_EQ(S_OK, StartAcquisition(0));
    std::vector<CMsrTimer*> timers;
    std::vector<int64_t> intervals, deadlines, ticked;
    for (uint32_t i = 0; i < QorTest::GetRunningTimerCount(); ++i) {
      timers.push_back(QorTest::GetRunningTimer(i));
      intervals.push_back(static_cast<int64_t>(timers.back()->GetInterval()) * (kTicksPerSecond / 1000));
      deadlines.push_back(origin + intervals.back());
      ticked.push_back(INT64_MIN);
    }
    const auto fireUpTo = [&](int64_t until) {
      for (;;) {
        std::size_t next = timers.size();
        for (std::size_t i = 0; i < timers.size(); ++i) {
          if (deadlines[i] <= until && (next == timers.size() || deadlines[i] < deadlines[next])) next = i;
        }
        if (next == timers.size()) return;
        QorTest::SetTimeStamp(deadlines[next]);
        ASSERT_TRUE(QorTest::FireTimer(*timers[next]));
        ticked[next] = deadlines[next];
        deadlines[next] += intervals[next];
        passed(*std::min_element(ticked.begin(), ticked.end()));
      }
    };
    for (const SWrite& write : writes) {
      const int64_t at = origin + static_cast<int64_t>(write.seconds * kTicksPerSecond);
      fireUpTo(at);
      QorTest::SetTimeStamp(at);
      ASSERT_EQ(S_OK, SetPacketValue(write.id, 0, 0, static_cast<uint16_t>(write.bytes.size()), write.bytes.data()));
    }
    fireUpTo(origin + static_cast<int64_t>(seconds * kTicksPerSecond));
    ASSERT_EQ(S_OK, StopAcquisition(0));
    ASSERT_EQ(S_OK, FinishAcquisition(0));
    DataCallback.store(nullptr);
    passed(INT64_MAX);
  }

  // The first row's ticks: the acquisition's start, at which every channel delivers its first sample.
  static int64_t OriginOf(const std::filesystem::path& csv) {
    CCsvRows rows(csv);
    SCsvRow first;
    EXPECT_TRUE(rows.HeaderOk());
    EXPECT_TRUE(rows.Next(first));
    return first.ticks;
  }

  // Runs the harness against the CSV of a simulated run; returns the records per channel.
  std::map<uint32_t, uint64_t> CompareWithHarness(const std::string& configuration, const std::string& csv,
                                                  double seconds, const std::map<uint32_t, SChannelShape>& channels,
                                                  const std::vector<SWrite>& writes = {}) {
    const int64_t origin = OriginOf(csv);
    CCsvRows rows(csv);
    SComparison comparison;
    comparison.rows = &rows;
    comparison.channels = &channels;
    g_comparison = &comparison;
    RunHarness(configuration, origin, seconds, writes, &HoldRecord, &ComparePassed);
    SCsvRow extra;
    EXPECT_FALSE(rows.Next(extra)) << "the CSV holds more rows than the harness delivered, from " << extra.ticks;
    EXPECT_EQ(0u, comparison.mismatches);
    g_comparison = nullptr;
    return comparison.perChannel;
  }

  CQorhostRunner m_runner;
};

TEST_F(SimulatedRunTest, AnHourOfTheDefaultSystemIsCompleteOnEachPeriodGridWithTheGeneratorsValues) {
  const std::string configuration = DefaultConfiguration();
  const std::string csv = m_runner.PathOf("hour.csv");
  const SQorhostRun run = Acquire(configuration, 3600, {"--csv", csv});
  EXPECT_NE(std::string::npos, run.out.find("Summary of 3600 s of simulated time")) << run.out;

  // The grid, straight from the file: sample k of a channel at start + k * period, and nothing else.
  {
    const int64_t origin = OriginOf(csv);
    CCsvRows rows(csv);
    std::map<uint32_t, uint64_t> counts;
    uint64_t offGrid = 0;
    for (SCsvRow row; rows.Next(row);) {
      const auto channel = kDefaultChannels.find(row.channel);
      ASSERT_NE(kDefaultChannels.end(), channel) << row.channel;
      const int64_t period = static_cast<int64_t>(kTicksPerSecond / channel->second.rate);
      const int64_t expected = origin + static_cast<int64_t>(counts[row.channel]++) * period;
      if ((row.ticks != expected || row.seconds != SecondsText(expected - origin)) && ++offGrid <= 5) {
        ADD_FAILURE() << "channel " << row.channel << " sample " << counts[row.channel] << " at " << row.ticks
                      << " (" << row.seconds << " s), due at " << expected;
      }
    }
    EXPECT_EQ(0u, offGrid);
    for (const auto& [id, shape] : kDefaultChannels) {
      EXPECT_EQ(static_cast<uint64_t>(shape.rate * 3600) + 1, counts[id]) << "channel " << id;
    }
  }
  // The values, records and their order: those of the generators ticked at every deadline.
  const std::map<uint32_t, uint64_t> delivered = CompareWithHarness(configuration, csv, 3600, kDefaultChannels);
  EXPECT_EQ(100u * 3600 + 1, delivered.at(3));
}

TEST_F(SimulatedRunTest, ATrafficChannelDeliversTheHarnesssRecordsAndDraws) {
  const std::string configuration = m_runner.PathOf("traffic.json");
  std::ofstream(std::filesystem::u8path(configuration), std::ios::binary) << kTrafficConfiguration;
  const std::string csv = m_runner.PathOf("traffic.csv");
  Acquire(configuration, 30, {"--csv", csv});
  const std::map<uint32_t, SChannelShape> channels = {{kCanFdDualId, {EShape::CanFdDual, 1000}}};
  const std::map<uint32_t, uint64_t> delivered = CompareWithHarness(configuration, csv, 30, channels);
  // At least the two frames of each of the 3001 periods (the drawn events come on top).
  EXPECT_GE(delivered.at(kCanFdDualId), (30u * 100 + 1) * 2);
}

TEST_F(SimulatedRunTest, AWriteShowsFromTheNextSampleOn) {
  const std::string configuration = DefaultConfiguration();
  const std::string csv = m_runner.PathOf("write.csv");
  constexpr uint32_t kAnalogOut = 13, kDigitalOut = 14;  // 50 samples a second each
  const std::vector<SWrite> writes = {{kAnalogOut, {0x34, 0x12}, 2.0, "13=3412@2"},
                                      {kDigitalOut, {0x01}, 2.5, "14=01@2.5"}};
  const SQorhostRun run = Acquire(configuration, 4, {"--csv", csv, "--write", writes[0].argument, "--write", writes[1].argument});
  EXPECT_NE(std::string::npos, run.out.find("Write channel 13 = 3412 at 2.000 s")) << run.out;

  const int64_t origin = OriginOf(csv);
  CCsvRows rows(csv);
  std::map<uint32_t, std::vector<SCsvRow>> outputs;
  for (SCsvRow row; rows.Next(row);) {
    if (row.channel == kAnalogOut || row.channel == kDigitalOut) outputs[row.channel].push_back(row);
  }
  const auto expectSwitch = [&](uint32_t id, double seconds, const std::string& before, const std::string& after) {
    SCOPED_TRACE("channel " + std::to_string(id));
    const int64_t at = origin + static_cast<int64_t>(seconds * kTicksPerSecond);
    ASSERT_EQ(201u, outputs[id].size());
    for (const SCsvRow& row : outputs[id]) EXPECT_EQ(row.ticks <= at ? before : after, row.value) << row.seconds;
  };
  expectSwitch(kAnalogOut, 2.0, "0", std::to_string(0x1234));
  expectSwitch(kDigitalOut, 2.5, "0", "1");
  CompareWithHarness(configuration, csv, 4, kDefaultChannels, writes);
}

// A run shorter than the timers' first tick: as a real run, it delivers every channel's sample of the
// start (and what the first tick brings with it), and its summary says how long it went.
TEST_F(SimulatedRunTest, ARunShorterThanAMillisecondDeliversEveryChannelsFirstSample) {
  const std::string configuration = DefaultConfiguration();
  const std::string csv = m_runner.PathOf("short.csv");
  const SQorhostRun run = Acquire(configuration, 0.0005, {"--csv", csv});
  EXPECT_NE(std::string::npos, run.out.find("Summary of 0.001 s of simulated time")) << run.out;
  const int64_t origin = OriginOf(csv);
  std::map<uint32_t, int> atStart;
  CCsvRows rows(csv);
  for (SCsvRow row; rows.Next(row);) {
    EXPECT_LE(row.ticks - origin, kTicksPerSecond / 1000) << row.channel << " after the first tick";
    if (row.ticks == origin) ++atStart[row.channel];
  }
  for (const auto& [id, shape] : kDefaultChannels) EXPECT_EQ(atStart[id], 1) << "channel " << id;
}

TEST_F(SimulatedRunTest, TwoRunsWithTheSameStartGiveIdenticalFilesForEveryChannelKind) {
  ASSERT_EQ(S_OK, CEveryKindConfiguration::Write(m_runner.Folder()));
  const std::string configuration = CEveryKindConfiguration::ConfigurationPath(m_runner.Folder()).u8string();
  const char* const kOutputs[] = {"--csv", "--candump", "--pcap", "--report"};
  const char* const kSuffixes[] = {".csv", ".log", ".pcapng", ".html"};
  std::vector<std::string> files[2];
  for (int run = 0; run < 2; ++run) {
    std::vector<std::string> arguments = {"--write", "13=0500@3"};
    for (std::size_t i = 0; i < 4; ++i) {
      files[run].push_back(m_runner.PathOf("run" + std::to_string(run) + kSuffixes[i]));
      arguments.push_back(kOutputs[i]);
      arguments.push_back(files[run].back());
    }
    Acquire(configuration, 20, arguments);
  }
  // The wall clock of the files goes with the simulated clock: a simulated tick counts 100 ns since
  // 1970, so the candump log's first frame is at the acquisition's start tick, in seconds.
  const int64_t origin = OriginOf(std::filesystem::u8path(files[0][0]));
  char firstTime[40];
  std::snprintf(firstTime, sizeof firstTime, "(%010lld.%06lld) ", static_cast<long long>(origin / kTicksPerSecond),
                static_cast<long long>(origin % kTicksPerSecond / 10));
  const std::string candump = CQorhostRunner::ReadFile(std::filesystem::u8path(files[0][1]));
  EXPECT_EQ(0u, candump.find(firstTime)) << firstTime << " / " << candump.substr(0, 80);
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string first = CQorhostRunner::ReadFile(std::filesystem::u8path(files[0][i]));
    EXPECT_GT(first.size(), 1000u) << files[0][i];
    EXPECT_TRUE(first == CQorhostRunner::ReadFile(std::filesystem::u8path(files[1][i]))) << kOutputs[i] << " differs";
  }
}

// A timer whose interval is hours long: the drive goes straight from deadline to deadline, so decades
// of simulated time pass at once, every sample on its grid.
TEST_F(SimulatedRunTest, DecadesOfSlowChannelsPassFromDeadlineToDeadline) {
  const std::string configuration = DefaultConfiguration();
  // One sample every 8192 s (a rate that binary doubles hold exactly, so that the period is a whole
  // number of ticks on every target); the timer ticks every 8,192,000 ms.
  constexpr int64_t kPeriodSeconds = 8192;
  const char* const kRateText = "0.0001220703125";
  {
    std::ifstream in(std::filesystem::u8path(configuration), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string slow = std::regex_replace(text.str(), std::regex(R"("sampleRate": [1-9][0-9.]*)"),
                                                std::string("\"sampleRate\": ") + kRateText);
    std::ofstream(std::filesystem::u8path(configuration), std::ios::binary | std::ios::trunc) << slow;
  }
  const std::string csv = m_runner.PathOf("slow.csv");
  constexpr double kSeconds = 1e9;  // about 32 years
  Acquire(configuration, kSeconds, {"--csv", csv});
  const int64_t origin = OriginOf(csv);
  CCsvRows rows(csv);
  std::map<uint32_t, int64_t> counts;
  uint64_t offGrid = 0;
  for (SCsvRow row; rows.Next(row);) {
    offGrid += row.ticks == origin + counts[row.channel]++ * kPeriodSeconds * kTicksPerSecond ? 0 : 1;
  }
  EXPECT_EQ(0u, offGrid);
  ASSERT_EQ(kDefaultChannels.size(), counts.size());
  for (const auto& [id, count] : counts) EXPECT_EQ(static_cast<int64_t>(kSeconds) / kPeriodSeconds + 1, count) << id;
}

TEST_F(SimulatedRunTest, CtrlCEndsASimulatedRunLikeARealOneWithCompleteFiles) {
  if (!CChildProcess::CanInterrupt()) GTEST_SKIP() << "no Ctrl-C can be sent to a child process here";
  const std::string configuration = DefaultConfiguration();
  const std::filesystem::path out = m_runner.Folder().parent_path() / (m_runner.Folder().filename().u8string() + ".int");
  int exitCode = -1;
  {
    // Years of simulated time: only Ctrl-C ends it.
    CChildProcess child(CQorhostRunner::Program(),
                        {"acquire", configuration, "--simulated", "--seconds", "100000000", "--csv", m_runner.PathOf("out.csv")},
                        out, out.u8string() + ".err");
    // Bounded, so that a broken build ends.
    for (int i = 0; i < 6000 && CQorhostRunner::ReadFile(out).find("Acquiring") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    child.Interrupt();
    exitCode = child.Wait();
  }
  const std::string printed = CQorhostRunner::ReadFile(out);
  std::filesystem::remove(out);
  std::filesystem::remove(out.u8string() + ".err");
  EXPECT_EQ(exitCode, 0) << printed;
  EXPECT_NE(printed.find("Stopped by Ctrl-C"), std::string::npos) << printed;
  EXPECT_NE(printed.find("s of simulated time (times in seconds since the start)"), std::string::npos) << printed;
  // Whatever was acquired is in the file, each channel without a gap.
  const std::filesystem::path csv = m_runner.Folder() / "out.csv";
  const int64_t origin = OriginOf(csv);
  CCsvRows rows(csv);
  std::map<uint32_t, int64_t> counts;
  uint64_t offGrid = 0;
  for (SCsvRow row; rows.Next(row);) {
    const int64_t period = static_cast<int64_t>(kTicksPerSecond / kDefaultChannels.at(row.channel).rate);
    offGrid += row.ticks == origin + counts[row.channel]++ * period ? 0 : 1;
  }
  EXPECT_EQ(0u, offGrid);
  EXPECT_EQ(kDefaultChannels.size(), counts.size());
  EXPECT_EQ('\n', CQorhostRunner::ReadFile(csv).back());
}

}  // namespace
