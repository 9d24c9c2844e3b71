// The default demo system acquired through the loaded module: with real timers and the real clock,
// and on the manual clock from a start that the test chooses. Only what arrived is checked, never how
// long anything took.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "ModuleFixture.h"
#include "VarnexDemo/Sine.h"

namespace {

struct Sample {
  int64_t timeStamp;
  uint64_t bits;
};

// The host's side: every sample by packet, and a wake-up for the waiting test.
struct Arrivals {
  std::mutex mutex;
  std::condition_variable arrived;
  std::map<uint32_t, std::vector<Sample>> samples;
};
Arrivals g_arrivals;

int32_t QOR_CDECL Receive(uint32_t packetId, int32_t, const int64_t* timeStamp, int32_t, const void* value) {
  Sample sample{*timeStamp, 0};
  std::memcpy(&sample.bits, value, sizeof sample.bits);
  {
    std::lock_guard<std::mutex> lock(g_arrivals.mutex);
    g_arrivals.samples[packetId].push_back(sample);
  }
  g_arrivals.arrived.notify_all();
  return 0;
}

double AsDouble(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The sine channel's rule, amplitude * sin(t / f), with the sine the module's channel takes its values
// from (checked against exact values by the plug-in's own tests): every sample, to the bit. A C
// runtime's sine is no reference here: the 32-bit Windows one is tens to millions of units in the
// last place off next to a zero crossing (it reduces its argument with a short pi).
void ExpectTheSineRule(const std::vector<Sample>& samples, double amplitude, double frequency) {
  for (const Sample& sample : samples) {
    const double expected = amplitude * Sine::Of(static_cast<double>(sample.timeStamp) / frequency);
    EXPECT_EQ(std::memcmp(&sample.bits, &expected, sizeof expected), 0)
        << "at " << sample.timeStamp << ": " << AsDouble(sample.bits) << " against " << expected;
  }
}

class EndToEndTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    std::random_device entropy;
    path = std::filesystem::temp_directory_path() / ("varnex-e2e-" + std::to_string(entropy()) + ".json");
    std::ofstream(path) << R"({"format": "RtQorConfiguration", "version": 1, "systems": []})";
    const std::u16string text = path.u16string();
    widePath.assign(text.begin(), text.end());
    std::lock_guard<std::mutex> lock(g_arrivals.mutex);
    g_arrivals.samples.clear();
  }
  void TearDown() override {
    reader.reset();
    std::filesystem::remove(path);
    ModuleTest::TearDown();
  }
  // Waits until the packet has delivered count samples; bounded so that a broken build ends.
  bool WaitFor(uint32_t packetId, std::size_t count) {
    std::unique_lock<std::mutex> lock(g_arrivals.mutex);
    return g_arrivals.arrived.wait_for(lock, std::chrono::seconds(60),
                                       [&] { return g_arrivals.samples[packetId].size() >= count; });
  }

  // The driver started on the default demo system, its tree read back into packets through a second
  // configuration on the same file.
  void DetectAndInitialise() {
    ASSERT_EQ(entry.InitDriver(1, nullptr, 0), S_OK);
    ASSERT_EQ(entry.SetCallbacks(&Receive, 0, nullptr, 0), S_OK);
    ASSERT_EQ(entry.DetectHardware(widePath.c_str(), 0), S_OK);
    ASSERT_EQ(entry.InitHardware(widePath.c_str(), 0), S_OK);
    ASSERT_EQ(reader->Load(widePath.c_str(), QOR_TEXT("44454D4F-0001-151A-4445-4D4F2D514F52")), S_OK);
    ASSERT_EQ(reader->GetChildNodeCount(), 1);
    auto* system = static_cast<CSystem*>(reader->GetChildNode(0));
    ASSERT_EQ(system->GetPacketCount(), 11);
    for (uint16_t i = 0; i < 11; ++i) packets.push_back(system->GetPacket(i));
  }

  std::filesystem::path path;
  std::basic_string<WCHAR> widePath;
  std::unique_ptr<CReaderConfiguration> reader = std::make_unique<CReaderConfiguration>();
  std::vector<const CPacket*> packets;
};

TEST_F(EndToEndTest, EveryChannelDeliversItsSequenceGaplessFromTheStart) {
  ASSERT_NO_FATAL_FAILURE(DetectAndInitialise());
  const CPacket& rectangle4 = *packets[5];
  const CPacket& analogOut = *packets[9];

  ASSERT_EQ(entry.PrepareAcquisition(0), S_OK);
  ASSERT_EQ(entry.StartAcquisition(0), S_OK);
  ASSERT_TRUE(WaitFor(rectangle4.GetId(), 50));
  const uint8_t written[2] = {0x34, 0x12};
  ASSERT_EQ(entry.SetPacketValue(analogOut.GetId(), 0, 0, 2, written), S_OK);
  const std::size_t outputBeforeWrite = [&] {
    std::lock_guard<std::mutex> lock(g_arrivals.mutex);
    return g_arrivals.samples[analogOut.GetId()].size();
  }();
  ASSERT_TRUE(WaitFor(analogOut.GetId(), outputBeforeWrite + 3));
  ASSERT_EQ(entry.StopAcquisition(0), S_OK);
  ASSERT_EQ(entry.FinishAcquisition(0), S_OK);

  std::lock_guard<std::mutex> lock(g_arrivals.mutex);
  const double frequency = CQorNode::GetTimeStampFrequency();
  const int64_t start = g_arrivals.samples[rectangle4.GetId()].at(0).timeStamp;
  for (const CPacket* packet : packets) {
    SCOPED_TRACE(testing::Message() << "packet " << packet->GetId());
    const std::vector<Sample>& samples = g_arrivals.samples[packet->GetId()];
    ASSERT_FALSE(samples.empty());
    const auto period = static_cast<int64_t>(frequency / packet->GetSampleRate());
    for (std::size_t k = 0; k < samples.size(); ++k) {
      ASSERT_EQ(samples[k].timeStamp, start + static_cast<int64_t>(k) * period) << "sample " << k;
    }
  }
  // Values: the first sawtooth ramps by 0.01 from 0.0, the fourth rectangle (2 low, 3 high, 5.0)
  // starts one low sample short, the sine follows the clock, the analog output echoes the write.
  double ramp = 0.0;
  for (const Sample& sample : g_arrivals.samples[packets[0]->GetId()]) {
    ramp += 0.01;
    EXPECT_EQ(AsDouble(sample.bits), ramp);
  }
  const std::vector<Sample>& rectangle = g_arrivals.samples[rectangle4.GetId()];
  for (std::size_t k = 0; k < rectangle.size(); ++k) {
    EXPECT_EQ(AsDouble(rectangle[k].bits), (k + 1) % 5 < 2 ? 0.0 : 5.0) << k;
  }
  ExpectTheSineRule(g_arrivals.samples[packets[6]->GetId()], 5.0, frequency);
  const std::vector<Sample>& output = g_arrivals.samples[analogOut.GetId()];
  EXPECT_EQ(output.front().bits, 0u);
  EXPECT_EQ(output.back().bits, 0x1234u);
  EXPECT_EQ(entry.ExitDriver(0), S_OK);
}

// Starts on the manual clock at which the sine channel's first sample lies next to a zero crossing of
// its wave, t / f within a microsecond of a multiple of pi, where a sine that reduces its argument
// with a short pi is far off: the 32-bit Windows C runtime's is millions of units in the last place
// off at the crossing and 40 or more in the samples after it (4 units would pass a double comparison),
// and on a real clock such samples come by chance. The manual timers tick on the test's thread, so
// the run delivers the same samples every time.
struct SZeroCrossingStart {
  const char* name;
  int64_t start;  // host ticks of 100 ns
};

constexpr SZeroCrossingStart ZeroCrossingStart(const char* name, int64_t start) { return {name, start}; }

void PrintTo(const SZeroCrossingStart& start, std::ostream* out) { *out << start.name << " at " << start.start; }

constexpr SZeroCrossingStart kZeroCrossingStarts[] = {
    ZeroCrossingStart("OneDayNextTo27502Pi", 864000811590),
    // A multiple of 16 ticks, so that the time stamp is a double and the angle lies as close.
    ZeroCrossingStart("Year412NextTo4138028520Pi", 129999999987770448),
};

class SineNextToAZeroCrossingTest : public EndToEndTest, public testing::WithParamInterface<SZeroCrossingStart> {};

TEST_P(SineNextToAZeroCrossingTest, EverySampleIsTheSineRuleToTheBit) {
  QorTest::UseManualClock(true);
  QorTest::UseManualTimers(true);
  QorTest::SetTimeStamp(GetParam().start);
  ASSERT_NO_FATAL_FAILURE(DetectAndInitialise());
  const CPacket& sine = *packets[6];
  const double frequency = CQorNode::GetTimeStampFrequency();
  const auto period = static_cast<int64_t>(frequency / sine.GetSampleRate());
  QorTest::SetTimeStamp(GetParam().start);
  ASSERT_EQ(entry.PrepareAcquisition(0), S_OK);
  ASSERT_EQ(entry.StartAcquisition(0), S_OK);
  ASSERT_GT(QorTest::GetRunningTimerCount(), 0u);
  constexpr int kPeriods = 40;
  for (int k = 0; k <= kPeriods; ++k) {
    for (uint32_t i = 0; i < QorTest::GetRunningTimerCount(); ++i) ASSERT_TRUE(QorTest::FireTimer(*QorTest::GetRunningTimer(i)));
    QorTest::AdvanceTimeStamp(period);
  }
  ASSERT_EQ(entry.StopAcquisition(0), S_OK);
  ASSERT_EQ(entry.FinishAcquisition(0), S_OK);
  EXPECT_EQ(entry.ExitDriver(0), S_OK);

  std::lock_guard<std::mutex> lock(g_arrivals.mutex);
  const std::vector<Sample>& samples = g_arrivals.samples[sine.GetId()];
  ASSERT_EQ(samples.size(), static_cast<std::size_t>(kPeriods + 1));
  EXPECT_EQ(samples.front().timeStamp, GetParam().start);
  EXPECT_EQ(samples.back().timeStamp, GetParam().start + kPeriods * period);
  // The start is what it says: the first sample is within 5e-6 of zero, a crossing of the wave.
  EXPECT_LT(std::fabs(AsDouble(samples.front().bits)), 5e-6);
  ExpectTheSineRule(samples, 5.0, frequency);
}

INSTANTIATE_TEST_SUITE_P(Starts, SineNextToAZeroCrossingTest, testing::ValuesIn(kZeroCrossingStarts),
                         [](const testing::TestParamInfo<SZeroCrossingStart>& info) { return info.param.name; });

}  // namespace
