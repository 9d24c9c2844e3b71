// The default demo system acquired with real timers and the real clock, through the loaded module.
// Only what arrived is checked, never how long anything took.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "ModuleFixture.h"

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
    std::filesystem::remove(path);
    ModuleTest::TearDown();
  }
  // Waits until the packet has delivered count samples; bounded so that a broken build ends.
  bool WaitFor(uint32_t packetId, std::size_t count) {
    std::unique_lock<std::mutex> lock(g_arrivals.mutex);
    return g_arrivals.arrived.wait_for(lock, std::chrono::seconds(60),
                                       [&] { return g_arrivals.samples[packetId].size() >= count; });
  }

  std::filesystem::path path;
  std::basic_string<WCHAR> widePath;
};

TEST_F(EndToEndTest, EveryChannelDeliversItsSequenceGaplessFromTheStart) {
  ASSERT_EQ(entry.InitDriver(1, nullptr, 0), S_OK);
  ASSERT_EQ(entry.SetCallbacks(&Receive, 0, nullptr, 0), S_OK);
  ASSERT_EQ(entry.DetectHardware(widePath.c_str(), 0), S_OK);
  ASSERT_EQ(entry.InitHardware(widePath.c_str(), 0), S_OK);

  // The loaded tree, read back through a second configuration on the same file.
  CReaderConfiguration reader;
  ASSERT_EQ(reader.Load(widePath.c_str(), QOR_TEXT("44454D4F-0001-151A-4445-4D4F2D514F52")), S_OK);
  ASSERT_EQ(reader.GetChildNodeCount(), 1);
  auto* system = static_cast<CSystem*>(reader.GetChildNode(0));
  ASSERT_EQ(system->GetPacketCount(), 11);
  std::vector<const CPacket*> packets;
  for (uint16_t i = 0; i < 11; ++i) packets.push_back(system->GetPacket(i));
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
  for (const Sample& sample : g_arrivals.samples[packets[6]->GetId()]) {
    EXPECT_DOUBLE_EQ(AsDouble(sample.bits), 5.0 * std::sin(static_cast<double>(sample.timeStamp) / frequency));
  }
  const std::vector<Sample>& output = g_arrivals.samples[analogOut.GetId()];
  EXPECT_EQ(output.front().bits, 0u);
  EXPECT_EQ(output.back().bits, 0x1234u);
  EXPECT_EQ(entry.ExitDriver(0), S_OK);
}

}  // namespace
