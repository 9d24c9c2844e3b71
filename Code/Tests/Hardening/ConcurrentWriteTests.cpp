// The host writes output channels from its own thread while the real timers of two systems deliver
// samples of the same channels. Each write is 8 equal bytes, so a sample that mixed two writes would
// show unequal bytes.
#include <chrono>
#include <set>

#include "Driver/EntryPoints.h"
#include "EveryKindConfiguration.h"
#include "PluginTestSupport.h"

namespace {

constexpr std::size_t kSamplesPerOutput = 500;
constexpr std::size_t kDistinctValuesPerOutput = 10;
// A bound on the wait for the samples, far above what the machine needs: only reaching it fails.
constexpr std::chrono::seconds kPatience{120};

class ConcurrentWriteTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    ASSERT_EQ(CEveryKindConfiguration::Write(directory.Path()), S_OK);
    const WideString path = CEveryKindConfiguration::Wide(CEveryKindConfiguration::ConfigurationPath(directory.Path()));
    // A second demo system: two timers, each on a thread of its own.
    ASSERT_EQ(DetectHardware(path.c_str(), 0), S_OK);
    ASSERT_EQ(InitHardware(path.c_str(), 0), S_OK);
    QorTest::UseManualClock(false);
    QorTest::UseManualTimers(false);
    FindOutputs();
  }
  void TearDown() override {
    StopAcquisition(0);
    PluginTest::TearDown();
  }

  void FindOutputs() {
    for (uint16_t s = 0; s < g_configuration.GetChildNodeCount(); ++s) {
      const auto* system = static_cast<const CSystem*>(g_configuration.GetChildNode(s));
      for (uint16_t p = 0; p < system->GetPacketCount(); ++p) {
        CPacket* packet = system->GetPacket(p);
        if ((packet->GetDataDirection() & ET_DATA_DIRECTION_OUTPUT) == 0) continue;
        // Their fastest rate, so that the wait is short.
        packet->SetSampleRate(1000.0, ET_RATE_UNIT_PER_SECOND);
        outputs.push_back(packet->GetId());
      }
    }
  }

  // Writes 8 bytes of value to every output.
  void WriteAll(uint8_t value) {
    const uint8_t bytes[8] = {value, value, value, value, value, value, value, value};
    for (uint32_t id : outputs) ASSERT_EQ(SetPacketValue(id, 0, 0, sizeof bytes, bytes), S_OK);
  }

  bool EnoughDelivered() const {
    for (uint32_t id : outputs) {
      std::set<uint8_t> values;
      const std::vector<ReceivedRecord> records = HostRecorder::Instance().RecordsOf(id);
      if (records.size() < kSamplesPerOutput) return false;
      for (const ReceivedRecord& record : records) values.insert(record.bytes[0]);
      if (values.size() < kDistinctValuesPerOutput) return false;
    }
    return true;
  }

  TempDirectory directory;
  std::vector<uint32_t> outputs;
};

TEST_F(ConcurrentWriteTest, EverySampleCarriesOneWholeWrittenValue) {
  ASSERT_EQ(outputs.size(), 4u);
  WriteAll(1);  // before the start: no sample can carry the initial zeros
  ASSERT_EQ(PrepareAcquisition(0), S_OK);
  ASSERT_EQ(StartAcquisition(0), S_OK);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  uint32_t writes = 0;
  bool enough = false;
  while (!enough && std::chrono::steady_clock::now() < deadline) {
    for (int burst = 0; burst < 1000; ++burst, ++writes) WriteAll(static_cast<uint8_t>(1 + writes % 255));
    ASSERT_FALSE(HasFatalFailure());
    enough = EnoughDelivered();
  }
  ASSERT_EQ(StopAcquisition(0), S_OK);
  ASSERT_TRUE(enough) << "the outputs did not deliver " << kSamplesPerOutput << " samples of "
                      << kDistinctValuesPerOutput << " values";

  for (uint32_t id : outputs) {
    for (const ReceivedRecord& record : Host().RecordsOf(id)) {
      ASSERT_EQ(record.bytes.size(), 8u);
      EXPECT_NE(record.bytes[0], 0) << "packet " << id;
      for (uint8_t byte : record.bytes) ASSERT_EQ(byte, record.bytes[0]) << "packet " << id << " at " << record.timeStamp;
    }
  }
}

}  // namespace
