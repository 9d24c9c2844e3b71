// The same acquisition gives the same data: one configuration with traffic of every layout (CAN,
// CAN FD, FlexRay; one and two bus channels) in three systems, acquired in simulated time from a
// fixed start, delivers records whose counts and digests are written here. The figures follow from
// the target's generator (x <- x * 214013 + 2531011 mod 2^32, (x >> 16) & 0x7FFF, per timer thread
// from its start), so both builds must meet them, in every acquisition of a process; and every
// output holds the samples in time order (then channel identifier).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CsvReader.h"
#include "HostPlatform.h"
#include "QorHost/HostCore.h"

namespace {

constexpr int64_t kStart = 16725225600000000;  // 2023-01-01 in 100 ns ticks since 1970
constexpr double kSeconds = 2.0;

// Three systems, each a timer of its own: CAN and CAN FD two-channel; CAN FD and CAN two-channel;
// FlexRay one- and two-channel. Every frame kind is on.
constexpr const char* kEveryLayout = R"({
  "format": "RtQorConfiguration", "version": 1,
  "systems": [
    { "driver": "44454D4F-0001-151A-4445-4D4F2D514F52", "kind": 16, "type": 1, "id": 1, "name": "Bus A",
      "children": [
        { "kind": 33, "type": 3, "id": 2, "name": "CAN A",
          "parameters": { "errorFrames": true, "remoteFrames": true, "dataFrames": true, "statusFrames": true,
                          "statisticFrames": true, "transmitFrames": true },
          "children": [
            { "kind": 48, "type": 7, "id": 3, "name": "CAN", "sampleRate": 1000.0, "busFormat": 258 },
            { "kind": 48, "type": 7, "id": 4, "name": "CAN FD dual", "sampleRate": 1000.0, "busFormat": 265 } ] } ] },
    { "driver": "44454D4F-0001-151A-4445-4D4F2D514F52", "kind": 16, "type": 1, "id": 10, "name": "Bus B",
      "children": [
        { "kind": 33, "type": 3, "id": 11, "name": "CAN B",
          "parameters": { "errorFrames": true, "remoteFrames": true, "dataFrames": true, "statusFrames": true,
                          "statisticFrames": true, "transmitFrames": true },
          "children": [
            { "kind": 48, "type": 7, "id": 12, "name": "CAN FD", "sampleRate": 1000.0, "busFormat": 259 },
            { "kind": 48, "type": 7, "id": 13, "name": "CAN dual", "sampleRate": 500.0, "busFormat": 264 } ] } ] },
    { "driver": "44454D4F-0001-151A-4445-4D4F2D514F52", "kind": 16, "type": 1, "id": 20, "name": "Bus C",
      "children": [
        { "kind": 33, "type": 4, "id": 21, "name": "FlexRay C",
          "children": [
            { "kind": 48, "type": 9, "id": 22, "name": "FlexRay", "sampleRate": 1000.0 },
            { "kind": 48, "type": 9, "id": 23, "name": "FlexRay dual", "sampleRate": 200.0, "busFormat": 266 } ] } ] }
  ]
})";

// What a channel delivered over the run: its records and a digest (64-bit FNV-1a over each
// record's time since the start, 8 bytes little-endian, and its bytes, in the order delivered).
struct SChannelDigest {
  uint64_t records = 0;
  uint64_t digest = 14695981039346656037ull;

  bool operator==(const SChannelDigest& other) const { return records == other.records && digest == other.digest; }
};

std::ostream& operator<<(std::ostream& out, const SChannelDigest& digest) {
  return out << "{" << digest.records << ", 0x" << std::hex << digest.digest << std::dec << "ull}";
}

void Mix(uint64_t& digest, const uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    digest ^= bytes[i];
    digest *= 1099511628211ull;
  }
}

// The records each traffic channel delivers in these kSeconds from kStart, on every target.
const std::map<uint32_t, SChannelDigest> kExpected = {
    {3, {443, 0x47b128449a7b6450ull}},  {4, {456, 0x20286f958a96ce41ull}},  {12, {439, 0x35a7713e04d14049ull}},
    {13, {230, 0x26c72ee4996c2546ull}}, {22, {416, 0x323a103c60d6b5a4ull}}, {23, {84, 0x12a588b84a47e587ull}},
};

struct SDelivered {
  uint32_t id;
  int64_t ticks;
  std::vector<uint8_t> bytes;
  bool operator==(const SDelivered& other) const {
    return id == other.id && ticks == other.ticks && bytes == other.bytes;
  }
};

class CKeepingSink : public ISampleSink {
 public:
  void OnChannels(const std::vector<SChannelRow>& table) override { m_table = table; }
  void OnSample(std::size_t channel, int64_t hostTicks, double, const uint8_t* bytes, std::size_t size) override {
    samples.push_back({m_table.at(channel).id, hostTicks, std::vector<uint8_t>(bytes, bytes + size)});
  }
  std::map<uint32_t, SChannelDigest> Digests() const {
    std::map<uint32_t, SChannelDigest> digests;
    for (const SDelivered& sample : samples) {
      SChannelDigest& digest = digests[sample.id];
      ++digest.records;
      const int64_t since = sample.ticks - kStart;
      uint8_t time[8];
      for (int k = 0; k < 8; ++k) time[k] = static_cast<uint8_t>(static_cast<uint64_t>(since) >> (8 * k));
      Mix(digest.digest, time, sizeof time);
      Mix(digest.digest, sample.bytes.data(), sample.bytes.size());
    }
    return digests;
  }
  std::vector<SDelivered> samples;

 private:
  std::vector<SChannelRow> m_table;
};

class CQuietEvents : public IAcquisitionEvents {
 public:
  void OnStepBegin(const std::string&) override {}
  void OnStepText(const std::string&) override {}
  void OnStepEnd(const std::string&) override {}
  void OnStepNote(const std::string&) override {}
  int StopSignal() override { return 0; }
  void OnRunBegin(const SRunBegin&) override {}
  void OnRunProgress(const SRunProgress&) override {}
  void OnSimulatedProgress(double) override {}
  void OnWrite(const SWriteOutcome&) override {}
  void OnSimulatedEnd(double) override {}
  void OnStopped(ERunEnd, const std::string&) override {}
  void OnOutput(const SOutputOutcome&) override {}
  void OnSummary(const SRunSummary&) override {}
  void OnLoss(const std::string& text) override { ADD_FAILURE() << text; }
  void OnWarning(const std::string&) override {}
};

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class SameDataTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device entropy;
    m_folder = std::filesystem::temp_directory_path() / ("qorhost-same-" + std::to_string(entropy()));
    std::filesystem::create_directories(m_folder);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }

  std::string PathOf(const std::string& name) const { return (m_folder / name).u8string(); }

  // A fresh copy of the configuration (the run's hardware step saves it) and a request for it.
  SAcquisitionRequest Request(const char* configuration) {
    const std::string path = PathOf("run-" + std::to_string(++m_copies) + ".json");
    std::ofstream(std::filesystem::u8path(path), std::ios::binary) << configuration;
    SAcquisitionRequest request;
    request.configuration = path;
    request.modulePath = CHostCore::ModuleBeside(CHostPlatform::ExecutableFolder());
    request.seconds = kSeconds;
    request.simulated = true;
    request.hasStart = true;
    request.startTicks = kStart;
    return request;
  }

  std::filesystem::path m_folder;
  int m_copies = 0;
};

TEST_F(SameDataTest, EveryTrafficLayoutDeliversTheTargetsRecordsInEveryAcquisitionOfAProcess) {
  std::vector<SDelivered> first;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("acquisition " + std::to_string(run + 1));
    CQuietEvents events;
    CKeepingSink sink;
    const SHostResult result = CHostCore::Acquire(Request(kEveryLayout), events, &sink);
    ASSERT_TRUE(result.Ok()) << result.message;
    const std::map<uint32_t, SChannelDigest> digests = sink.Digests();
    for (const auto& [id, expected] : kExpected) {
      EXPECT_EQ(expected, digests.count(id) ? digests.at(id) : SChannelDigest()) << "channel " << id;
    }
    if (run == 0) {
      first = sink.samples;
    } else {
      EXPECT_TRUE(first == sink.samples) << "the arrays differ from the first acquisition's";
    }
  }
}

// The time stamps of a pcapng file's enhanced packet blocks, as 64-bit counts of its resolution.
std::vector<uint64_t> PcapngTimes(const std::string& file) {
  std::vector<uint64_t> times;
  const auto load32 = [&file](std::size_t at) {
    uint32_t value;
    std::memcpy(&value, file.data() + at, sizeof value);
    return value;
  };
  for (std::size_t at = 0; at + 12 <= file.size();) {
    const uint32_t type = load32(at), length = load32(at + 4);
    if (length < 12 || at + length > file.size()) {
      ADD_FAILURE() << "a block of " << length << " bytes at " << at;
      break;
    }
    if (type == 6) times.push_back((static_cast<uint64_t>(load32(at + 12)) << 32) | load32(at + 16));
    at += length;
  }
  return times;
}

// The times of a candump log's lines, in microseconds.
std::vector<int64_t> CandumpTimes(const std::string& log) {
  std::vector<int64_t> times;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t dot = line.find('.');
    times.push_back(std::stoll(line.substr(1, dot - 1)) * 1000000 + std::stoll(line.substr(dot + 1, 6)));
  }
  return times;
}

// Several systems side by side: every output, and the sink, holds its samples by time stamp, then
// channel identifier.
TEST_F(SameDataTest, EveryOutputHoldsTheSamplesInTimeOrder) {
  SAcquisitionRequest request = Request(kEveryLayout);
  request.csvPath = PathOf("order.csv");
  request.candumpPath = PathOf("order.log");
  request.pcapPath = PathOf("order.pcapng");
  request.npzPath = PathOf("order.npz");
  request.reportPath = PathOf("order.html");
  CQuietEvents events;
  CKeepingSink sink;
  const SHostResult result = CHostCore::Acquire(request, events, &sink);
  ASSERT_TRUE(result.Ok()) << result.message;

  ASSERT_GT(sink.samples.size(), 1000u);
  for (std::size_t i = 1; i < sink.samples.size(); ++i) {
    const SDelivered& before = sink.samples[i - 1];
    const SDelivered& after = sink.samples[i];
    ASSERT_TRUE(before.ticks < after.ticks || (before.ticks == after.ticks && before.id <= after.id))
        << "sample " << i << ": channel " << after.id << " at " << after.ticks << " after channel " << before.id
        << " at " << before.ticks;
  }
  const std::vector<CCsvReader::SRow> rows = CCsvReader::ParseCsv(ReadText(request.csvPath), request.csvPath);
  ASSERT_EQ(sink.samples.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(sink.samples[i].id, rows[i].channel) << "row " << i;
    ASSERT_EQ(sink.samples[i].ticks, rows[i].ticks) << "row " << i;
  }
  const std::vector<int64_t> lines = CandumpTimes(ReadText(request.candumpPath));
  ASSERT_GT(lines.size(), 100u);
  for (std::size_t i = 1; i < lines.size(); ++i) ASSERT_LE(lines[i - 1], lines[i]) << "candump line " << i + 1;
  const std::vector<uint64_t> packets = PcapngTimes(ReadText(request.pcapPath));
  ASSERT_GT(packets.size(), 100u);
  for (std::size_t i = 1; i < packets.size(); ++i) ASSERT_LE(packets[i - 1], packets[i]) << "pcapng packet " << i + 1;
}

}  // namespace
