// The host writes output channels from its own thread while the real timers of two systems deliver
// samples of the same channels. Each write is 8 equal bytes, so a sample that mixed two writes would
// show unequal bytes.
//
// And the host writes a digital input (given the output bit) while the timer rewrites the input's
// byte 0 at every sample: every write must reach the samples with its bytes 1 to 7.
#include <atomic>
#include <chrono>
#include <set>

#include "Configuration/TypeCodes.h"
#include "Configuration/VarnexDemoSystem.h"
#include "Driver/EntryPoints.h"
#include "EveryKindConfiguration.h"
#include "Packets/VarnexDemoPacketDio.h"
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

// What the timer's thread saw of the digital input: samples counted, the last sample's bytes, and
// whether a sample ever carried unequal bytes 1 to 7 (parts of two writes).
struct DigitalInputSamples {
  static inline std::atomic<uint32_t> packetId{0};
  static inline std::atomic<uint64_t> count{0};
  static inline std::atomic<uint64_t> lastBits{0};
  static inline std::atomic<bool> mixed{false};

  static int32_t QOR_CDECL OnData(uint32_t id, int32_t, const int64_t*, int32_t, const void* value) {
    if (id != packetId.load(std::memory_order_relaxed)) return 0;
    uint64_t bits;
    std::memcpy(&bits, value, sizeof bits);
    const uint64_t upper = bits >> 8;
    if (upper != (upper & 0xFF) * 0x01010101010101ull) mixed.store(true, std::memory_order_relaxed);
    lastBits.store(bits, std::memory_order_relaxed);
    count.fetch_add(1, std::memory_order_acq_rel);
    return 0;
  }
};

class ConcurrentDigitalInputWriteTest : public PluginTest {
 protected:
  // Writes of the test; each is waited for, so that a write the timer's byte-0 update undid would show.
  static constexpr uint32_t kWrites = 3000;
  // The input's rate: the timer's tick of 1 ms delivers 1000 samples back to back, each rewriting
  // byte 0 (one sample per phase), so host writes keep landing between a sample's read and its write.
  static constexpr double kRate = 1000000.0;

  void SetUp() override {
    PluginTest::SetUp();
    auto* system = static_cast<CVarnexDemoSystem*>(g_configuration.AddSystem(NODE_KIND_SYSTEM, SYSTEM_TYPE_DEMO));
    ASSERT_NE(system, nullptr);
    CQorNode* module = system->AddChildNode(NODE_KIND_MODULE, MODULE_TYPE_PERIODIC);
    ASSERT_NE(module, nullptr);
    input = static_cast<CVarnexDemoPacketDio*>(module->AddChildNode(NODE_KIND_PACKET, PACKET_TYPE_DIO));
    ASSERT_NE(input, nullptr);
    input->SetSampleRate(kRate, ET_RATE_UNIT_PER_SECOND);
    input->SetDataDirection(ET_DATA_DIRECTION_INPUT | ET_DATA_DIRECTION_OUTPUT);
    ASSERT_EQ(input->SetTickCountLow(1), S_OK);
    ASSERT_EQ(input->SetTickCountHigh(1), S_OK);
    DigitalInputSamples::packetId = input->GetId();
    DigitalInputSamples::count = 0;
    DigitalInputSamples::lastBits = 0;
    DigitalInputSamples::mixed = false;
    DataCallback.store(&DigitalInputSamples::OnData);
    QorTest::UseManualClock(false);
    QorTest::UseManualTimers(false);
  }
  void TearDown() override {
    StopAcquisition(0);
    PluginTest::TearDown();
  }

  // Waits until a sample computed after the host's write has been delivered: the one in progress may
  // have started before, the one after it cannot. The count is read with a read-modify-write, which
  // the timer's next increment reads from: so the write happens before every sample after that
  // increment (a plain load could see the count before the write has left this thread). False when
  // the patience runs out.
  static bool AwaitLaterSample(std::chrono::steady_clock::time_point deadline) {
    const uint64_t seen = DigitalInputSamples::count.fetch_add(0, std::memory_order_acq_rel);
    while (DigitalInputSamples::count.load(std::memory_order_acquire) < seen + 2) {
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
    return true;
  }

  CVarnexDemoPacketDio* input = nullptr;
};

TEST_F(ConcurrentDigitalInputWriteTest, EveryHostWriteReachesTheSamplesWithItsBytes1To7) {
  ASSERT_EQ(PrepareAcquisition(0), S_OK);
  ASSERT_EQ(StartAcquisition(0), S_OK);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  uint32_t lost = 0;
  for (uint32_t k = 0; k < kWrites; ++k) {
    // Byte 0 is the input's own (its level); bytes 1 to 7 carry the write's number.
    const uint8_t mark = static_cast<uint8_t>(1 + k % 255);
    const uint8_t bytes[8] = {0, mark, mark, mark, mark, mark, mark, mark};
    ASSERT_EQ(SetPacketValue(input->GetId(), 0, 0, sizeof bytes, bytes), S_OK);
    ASSERT_TRUE(AwaitLaterSample(deadline)) << "the input stopped delivering after " << k << " writes";
    const uint64_t bits = DigitalInputSamples::lastBits.load(std::memory_order_relaxed);
    if (static_cast<uint8_t>(bits >> 8) != mark) ++lost;
  }
  ASSERT_EQ(StopAcquisition(0), S_OK);
  EXPECT_EQ(lost, 0u) << "of " << kWrites << " writes";
  EXPECT_FALSE(DigitalInputSamples::mixed.load()) << "a sample carried bytes of two writes";
}

}  // namespace
