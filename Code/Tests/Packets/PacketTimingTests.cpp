/*
 * Checks when number packets deliver samples and what the host callback receives. BeginAcquisition
 * settles the period from tick frequency and sample rate and sets the first due time. Each Process
 * call then delivers at most one due sample and returns the next due time, so a late caller
 * repeats it until that time lies ahead. The fixture sets 1000 ticks per second, which makes a
 * rate of 100 a period of 10 ticks.
 */
#include <limits>

#include "PacketTestSupport.h"
#include "Packets/VarnexDemoPacketSawtooth.h"

namespace {

// Keeps the arguments the host was handed, to see what they hold and where the pointers point.
struct CapturedArguments {
  static inline uint32_t packetId = 0;
  static inline int32_t one = 0;
  // Starts at -1 so that the 0 expected from the callback cannot be mistaken for a value never
  // set.
  static inline int32_t zero = -1;
  static inline int64_t timeStamp = 0;
  static inline const void* value = nullptr;
  static void Reset() { packetId = 0, one = 0, zero = -1, timeStamp = 0, value = nullptr; }
  static int32_t QOR_CDECL OnData(uint32_t id, int32_t second, const int64_t* stamp, int32_t fourth,
                                  const void* bytes) {
    packetId = id;
    one = second;
    zero = fourth;
    timeStamp = *stamp;
    // The time stamp is read during the call, but here the address itself is kept, since the test
    // checks where it points.
    value = bytes;
    return 0;
  }
};

class PacketTimingTest : public PacketTest {
 protected:
  void SetUp() override {
    PacketTest::SetUp();
    packet = Periodic<CVarnexDemoPacketSawtooth>(PACKET_TYPE_SAWTOOTH);
  }
  std::unique_ptr<CVarnexDemoPacketSawtooth> packet;
};

TEST_F(PacketTimingTest, NewPacketIsDueAtMinusOneWithAPeriodOfOneTick) {
  // A refused BeginAcquisition leaves this -1 and the period of 1 in place, which the refusal
  // tests below compare against.
  EXPECT_EQ(packet->GetNextTimeStamp(), -1);
  EXPECT_EQ(packet->GetPeriod(), 1);
  EXPECT_EQ(packet->GetValueBits(), 0u);
}

struct PeriodCase {
  double frequency;
  double rate;
  HRESULT result;
  int64_t period;
};

TEST_F(PacketTimingTest, PeriodIsTheTruncatedTicksPerSampleAndImpossibleRatesAreRefused) {
  // The period is frequency / rate cut to a whole number: 1000 / 3 gives 333, while 1000 / 1000.5
  // is below 1 and would give 0. 1e7 / 1e-300 is 1e307, a valid double far above the 64-bit limit
  // of about 9.2e18, so the range has to be checked before the conversion.
  const PeriodCase cases[] = {
      {1000.0, 3.0, S_OK, 333},          // the fraction is dropped
      {10000000.0, 100.0, S_OK, 100000},
      {1000.0, 1000.0, S_OK, 1},
      {1000.0, 1000.5, E_FAIL, 1},       // a period of 0 ticks could never be caught up with
      {1000.0, 0.0, E_FAIL, 1},
      {1000.0, -5.0, E_FAIL, 1},
      {1e7, 1e-300, E_FAIL, 1},          // beyond the 64-bit range
      {1e7, 1e-4, S_OK, 100000000000},   // the double quotient is exactly 1e11 on every target
  };
  for (const PeriodCase& c : cases) {
    SCOPED_TRACE(c.rate);
    auto fresh = Periodic<CVarnexDemoPacketSawtooth>(PACKET_TYPE_SAWTOOTH);
    QorTest::SetTimeStampFrequency(c.frequency);
    fresh->SetSampleRate(c.rate, ET_RATE_UNIT_PER_SECOND);
    EXPECT_EQ(fresh->BeginAcquisition(500), c.result);
    EXPECT_EQ(fresh->GetPeriod(), c.period);
    EXPECT_EQ(fresh->GetNextTimeStamp(), c.result == S_OK ? 500 : -1);
  }
}

// The host copies as many bytes of each sample as the data format says, from a pointer to the 8-byte
// value: every number channel refuses a longer format.
TEST_F(PacketTimingTest, NumberChannelsRefuseADataLengthAbove8Bytes) {
  struct Channel {
    const char* name;
    bool output;
    uint16_t type;
  };
  const Channel channels[] = {{"rectangle", false, PACKET_TYPE_RECTANGLE}, {"sine", false, PACKET_TYPE_SINE},
                              {"sawtooth", false, PACKET_TYPE_SAWTOOTH},   {"digital input", false, PACKET_TYPE_DIO},
                              {"data string", false, PACKET_TYPE_FILE},    {"analog output", true, PACKET_TYPE_ANALOG_OUT},
                              {"digital output", true, PACKET_TYPE_DIGITAL_OUT}};
  struct LengthCase {
    uint32_t dataLength;
    HRESULT result;
  };
  const LengthCase lengths[] = {{1, S_OK}, {2, S_OK}, {7, S_OK}, {8, S_OK}, {9, E_FAIL}, {64, E_FAIL}, {100000, E_FAIL}};
  for (const Channel& channel : channels) {
    for (const LengthCase& c : lengths) {
      SCOPED_TRACE(testing::Message() << channel.name << ", data length " << c.dataLength);
      std::unique_ptr<CVarnexDemoPacketNumber> fresh = channel.output ? Output<CVarnexDemoPacketNumber>(channel.type)
                                                                      : Periodic<CVarnexDemoPacketNumber>(channel.type);
      fresh->SetSampleRate(100.0, ET_RATE_UNIT_PER_SECOND);
      // SetDataLength itself accepts 9 and more; the limit is applied by BeginAcquisition, which
      // then leaves the due time at -1.
      ASSERT_EQ(fresh->SetDataLength(c.dataLength), S_OK);
      EXPECT_EQ(fresh->BeginAcquisition(500), c.result);
      EXPECT_EQ(fresh->GetNextTimeStamp(), c.result == S_OK ? 500 : -1);
    }
  }
}

TEST_F(PacketTimingTest, ProcessDeliversOnlyWhenDueAndEqualityCountsAsDue) {
  packet->SetSampleRate(100.0, ET_RATE_UNIT_PER_SECOND);  // period 10
  ASSERT_EQ(packet->BeginAcquisition(1000), S_OK);
  // A call before the due time returns that same time and delivers nothing.
  EXPECT_EQ(packet->Process(999), 1000);
  EXPECT_TRUE(Host().Records().empty());
  EXPECT_EQ(packet->Process(1000), 1010);
  ASSERT_EQ(Host().Records().size(), 1u);
  EXPECT_EQ(Host().Records()[0].timeStamp, 1000);
}

TEST_F(PacketTimingTest, ALateCallDeliversEveryOverdueSampleWithItsOwnTimeStamp) {
  packet->SetSampleRate(100.0, ET_RATE_UNIT_PER_SECOND);  // period 10
  ASSERT_EQ(packet->BeginAcquisition(1000), S_OK);
  const int64_t now = 1025;  // 2.5 periods after the start
  // This call delivers the sample for 1000 and returns 1010, so the loop fetches 1010 and 1020 and
  // ends when 1030 lies after 1025.
  int64_t due = packet->Process(now);
  while (due <= now) due = packet->Process(now);
  EXPECT_EQ(due, 1030);
  const auto records = Host().Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].timeStamp, 1000);
  EXPECT_EQ(records[1].timeStamp, 1010);
  EXPECT_EQ(records[2].timeStamp, 1020);
}

TEST_F(PacketTimingTest, TheHostReceivesTheIdentifierOneZeroAndPointersIntoThePacket) {
  CapturedArguments::Reset();
  DataCallback.store(&CapturedArguments::OnData);
  QorTest::SetNodeId(*packet, 0x12345678);
  packet->SetSampleRate(1000.0, ET_RATE_UNIT_PER_SECOND);
  ASSERT_EQ(packet->BeginAcquisition(7), S_OK);
  packet->Process(7);
  EXPECT_EQ(CapturedArguments::packetId, 0x12345678u);
  EXPECT_EQ(CapturedArguments::one, 1);
  EXPECT_EQ(CapturedArguments::zero, 0);
  EXPECT_EQ(CapturedArguments::timeStamp, 7);
  const auto* begin = reinterpret_cast<const unsigned char*>(packet.get());
  const auto* value = static_cast<const unsigned char*>(CapturedArguments::value);
  // Both ends are tested, so the eight bytes must lie wholly within the packet object and not just
  // begin there.
  EXPECT_TRUE(value >= begin && value + 8 <= begin + sizeof(CVarnexDemoPacketSawtooth));
}

TEST_F(PacketTimingTest, WithoutADataCallbackADuePacketOnlyAdvances) {
  DataCallback.store(nullptr);
  packet->SetSampleRate(100.0, ET_RATE_UNIT_PER_SECOND);
  ASSERT_EQ(packet->BeginAcquisition(0), S_OK);
  // The due time must move on even with nobody to deliver to, or a caller looping until it lies
  // ahead would not finish.
  EXPECT_EQ(packet->Process(0), 10);
  EXPECT_TRUE(Host().Records().empty());
}

TEST_F(PacketTimingTest, TheDueTimeWrapsInsteadOfOverflowing) {
  packet->SetSampleRate(1.0, ET_RATE_UNIT_PER_SECOND);  // period 1000
  const int64_t start = std::numeric_limits<int64_t>::max() - 10;
  ASSERT_EQ(packet->BeginAcquisition(start), S_OK);
  // max - 10 + 1000 is max + 990. One past max wraps to min, and the remaining 989 ticks end at
  // min + 989.
  EXPECT_EQ(packet->Process(start), std::numeric_limits<int64_t>::min() + 989);
}

TEST_F(PacketTimingTest, GeneratorsRefuseValuesUnlessTheyAreOutputs) {
  packet->SetSampleRate(1000.0, ET_RATE_UNIT_PER_SECOND);
  EXPECT_EQ(packet->SetValue(0x1234), E_FAIL);
  EXPECT_EQ(packet->GetValueBits(), 0u);
  packet->SetDataDirection(ET_DATA_DIRECTION_OUTPUT);
  double two = 2.0;
  uint64_t bits;
  std::memcpy(&bits, &two, sizeof bits);
  EXPECT_EQ(packet->SetValue(bits), S_OK);
  EXPECT_EQ(packet->GetValueAsDouble(), 2.0);
  // Replaced at the next Calculate: the ramp goes on from the written value.
  packet->SetEndValue(5.0);
  ASSERT_EQ(packet->BeginAcquisition(0), S_OK);
  // BeginAcquisition puts the ramp back to its start, so the value is written again after it. The
  // next sample is then 2.0 plus the increment of 0.01, and 2.01 stays below the end value of 5.0,
  // so no restart happens.
  packet->SetValue(bits);
  packet->Process(0);
  EXPECT_DOUBLE_EQ(Host().Records().back().AsDouble(), 2.01);
}

}  // namespace
