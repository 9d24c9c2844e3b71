/*
 * Checks the exact sample sequences of the rectangle, digital input, sawtooth and sine packets. A
 * test creates a packet, configures it either by writing stored parameters and calling
 * LoadParameters or through the setters, then collects samples and compares them with a computed
 * or written-out sequence. The two routes are not interchangeable for the sawtooth, whose
 * increment may change sign on loading. The sine tests instead pass chosen due times to
 * BeginAcquisition and Process and read the results from the host's records.
 */
#include <cstring>

#include "PacketTestSupport.h"
#include "Packets/PacketParameters.h"
#include "Packets/VarnexDemoPacketDio.h"
#include "Packets/VarnexDemoPacketRectangle.h"
#include "Packets/VarnexDemoPacketSawtooth.h"
#include "Packets/VarnexDemoPacketSine.h"
#include "VarnexDemo/Sine.h"

namespace {

using GeneratorTest = PacketTest;

// L - 1 low samples after the start, then H high, L low, ...
std::vector<double> PhaseSequence(int low, int high, double level, int count) {
  std::vector<double> values;
  // A phase length of 0 counts as 1, which also keeps the divisor l + h above zero.
  const int l = low == 0 ? 1 : low, h = high == 0 ? 1 : high;
  int position = 1;  // the first low phase is one sample short
  while (static_cast<int>(values.size()) < count) {
    // With low 2 and high 3, positions 1 to 6 leave remainders 1, 2, 3, 4, 0, 1: one low sample,
    // three high, then a full low phase of two.
    values.push_back(position % (l + h) < l ? 0.0 : level);
    ++position;
  }
  return values;
}

struct PhaseCase {
  uint16_t low;
  uint16_t high;
  double amplitude;
};

// The last three pairs contain a zero, which acts as one tick: 0/0 alternates and starts high, 0/3
// starts with three high samples before a single low one, and 4/0 gives three low, one high, four
// low.
constexpr PhaseCase kPhaseCases[] = {{1, 1, 1.0}, {2, 3, 5.0}, {10, 30, 1.0}, {0, 0, 2.0}, {0, 3, 1.0}, {4, 0, 3.0}};

TEST_F(GeneratorTest, RectangleStartsOneLowSampleShortThenAlternatesItsPhases) {
  for (const PhaseCase& c : kPhaseCases) {
    SCOPED_TRACE(testing::Message() << c.low << "/" << c.high);
    auto rectangle = Periodic<CVarnexDemoPacketRectangle>(PACKET_TYPE_RECTANGLE);
    WriteDouble(*rectangle, PARAMETER_AMPLITUDE, c.amplitude);
    WriteUInt16(*rectangle, PARAMETER_TICK_COUNT_LOW, c.low);
    WriteUInt16(*rectangle, PARAMETER_TICK_COUNT_HIGH, c.high);
    // The written values take effect in the packet here, so this has to come before sampling.
    rectangle->LoadParameters(0);
    EXPECT_EQ(Samples(*rectangle, 100), PhaseSequence(c.low, c.high, c.amplitude, 100));
  }
}

TEST_F(GeneratorTest, RectangleExampleAndZeroAmplitude) {
  auto rectangle = Periodic<CVarnexDemoPacketRectangle>(PACKET_TYPE_RECTANGLE);
  rectangle->SetTickCountLow(2);
  rectangle->SetTickCountHigh(3);
  rectangle->SetAmplitude(7.0);
  EXPECT_EQ(Samples(*rectangle, 11), (std::vector<double>{0, 7, 7, 7, 0, 0, 7, 7, 7, 0, 0}));
  // With amplitude 0 the high phases cannot be told from the low ones, so the whole run is zero.
  rectangle->SetAmplitude(0.0);
  EXPECT_EQ(Samples(*rectangle, 20), std::vector<double>(20, 0.0));
}

TEST_F(GeneratorTest, DigitalInputLevelsFollowTheSameRuleInByteZeroOnly) {
  for (const PhaseCase& c : kPhaseCases) {
    SCOPED_TRACE(testing::Message() << c.low << "/" << c.high);
    auto dio = Periodic<CVarnexDemoPacketDio>(PACKET_TYPE_DIO);
    WriteUInt16(*dio, PARAMETER_TICK_COUNT_LOW, c.low);
    WriteUInt16(*dio, PARAMETER_TICK_COUNT_HIGH, c.high);
    dio->LoadParameters(0);
    const std::vector<double> expected = PhaseSequence(c.low, c.high, 1.0, 100);
    const std::vector<uint64_t> bits = SampleBits(*dio, 100);
    ASSERT_EQ(bits.size(), expected.size());
    // The full 64-bit value is compared, so a high sample must be exactly 1 with no other bit set.
    for (std::size_t k = 0; k < bits.size(); ++k) EXPECT_EQ(bits[k], expected[k] == 0.0 ? 0u : 1u) << k;
  }
}

TEST_F(GeneratorTest, DigitalInputWithTenLowAndTwentyHigh) {
  auto dio = Periodic<CVarnexDemoPacketDio>(PACKET_TYPE_DIO);
  dio->SetTickCountLow(10);
  dio->SetTickCountHigh(20);
  const std::vector<uint64_t> bits = SampleBits(*dio, 59);
  // The first low phase has 9 samples instead of 10; with 20 high, 10 low and 20 high after it
  // that makes the 59 samples requested.
  std::vector<uint64_t> expected(9, 0);
  expected.insert(expected.end(), 20, 1);
  expected.insert(expected.end(), 10, 0);
  expected.insert(expected.end(), 20, 1);
  EXPECT_EQ(bits, expected);
}

struct SawtoothCase {
  const char* name;
  double start;
  double increment;
  double end;
  // Its length also decides how many samples are taken.
  std::vector<double> expected;
};

TEST_F(GeneratorTest, SawtoothRampsAndRestartsAsItsLoadedParametersSay) {
  // The first sample is already one increment past the start, and a step beyond the end gives the
  // start value again. Loading turns the increment's sign when start lies above end: 10 with +1
  // falls to 9, while 10 with -1 becomes +1, so each step to 11 is past the end and yields 10
  // again.
  const SawtoothCase cases[] = {
      {"rising", 0.0, 1.0, 3.0, {1, 2, 3, 0, 1, 2, 3, 0}},
      {"start above end falls", 10.0, 1.0, 0.0, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 10, 9}},
      {"falling increment flipped rises past the end", 10.0, -1.0, 0.0, {10, 10, 10, 10}},
      {"start equals end", 4.0, 1.0, 4.0, {4, 4, 4}},
  };
  for (const SawtoothCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto sawtooth = Periodic<CVarnexDemoPacketSawtooth>(PACKET_TYPE_SAWTOOTH);
    WriteDouble(*sawtooth, PARAMETER_START_VALUE, c.start);
    WriteDouble(*sawtooth, PARAMETER_INCREMENT, c.increment);
    WriteDouble(*sawtooth, PARAMETER_END_VALUE, c.end);
    sawtooth->LoadParameters(0);
    EXPECT_EQ(Samples(*sawtooth, static_cast<int>(c.expected.size())), c.expected);
  }
}

TEST_F(GeneratorTest, SawtoothCycleOfTheSecondDefaultChannelAndItsStoredIncrement) {
  auto sawtooth = Periodic<CVarnexDemoPacketSawtooth>(PACKET_TYPE_SAWTOOTH);
  WriteDouble(*sawtooth, PARAMETER_START_VALUE, -50.0);
  WriteDouble(*sawtooth, PARAMETER_INCREMENT, 1.0);
  WriteDouble(*sawtooth, PARAMETER_END_VALUE, 100.0);
  sawtooth->LoadParameters(0);
  // Sample k is -50 + (k + 1) until the end: k = 149 gives exactly 100, which is still delivered,
  // and k = 150 is back at -50. A full cycle is therefore 151 samples.
  const std::vector<double> values = Samples(*sawtooth, 153);
  EXPECT_EQ(values[0], -49.0);
  EXPECT_EQ(values[149], 100.0);
  EXPECT_EQ(values[150], -50.0);
  EXPECT_EQ(values[151], -49.0);
  // A new acquisition starts the ramp again.
  EXPECT_EQ(Samples(*sawtooth, 1), std::vector<double>{-49.0});

  // No end value is written here, so the packet's own one applies. The sign change touches the
  // increment in use but not the stored parameter; were -1 stored, the next load would turn it
  // back to +1.
  auto falling = Periodic<CVarnexDemoPacketSawtooth>(PACKET_TYPE_SAWTOOTH);
  WriteDouble(*falling, PARAMETER_START_VALUE, 10.0);
  WriteDouble(*falling, PARAMETER_INCREMENT, 1.0);
  falling->LoadParameters(0);
  EXPECT_EQ(falling->GetIncrement(), -1.0);
  VARIANT stored{};
  stored.vt = VT_R8;
  ASSERT_EQ(falling->ReadParameter(PARAMETER_INCREMENT, &stored), S_OK);
  EXPECT_EQ(stored.dblVal, 1.0);
}

// The sign is adjusted on loading, not in the setters, so the increment stays +1 although start
// lies above end. The step from 10 to 11 is then past the end, and each sample is 10.
TEST_F(GeneratorTest, SawtoothSettersDoNotAdjustTheIncrement) {
  auto sawtooth = Periodic<CVarnexDemoPacketSawtooth>(PACKET_TYPE_SAWTOOTH);
  EXPECT_EQ(sawtooth->SetStartValue(10.0), S_OK);
  EXPECT_EQ(sawtooth->SetIncrement(1.0), S_OK);
  EXPECT_EQ(sawtooth->SetEndValue(0.0), S_OK);
  EXPECT_EQ(sawtooth->GetIncrement(), 1.0);
  EXPECT_EQ(Samples(*sawtooth, 2), (std::vector<double>{10.0, 10.0}));
}

TEST_F(GeneratorTest, SineFollowsTheHostClockInSeconds) {
  auto sine = Periodic<CVarnexDemoPacketSine>(PACKET_TYPE_SINE);
  WriteDouble(*sine, PARAMETER_AMPLITUDE, 5.0);
  sine->LoadParameters(0);
  sine->SetSampleRate(1000.0, ET_RATE_UNIT_PER_SECOND);
  // The phase follows the host's absolute time, not the start of the acquisition: two samples
  // pi * f ticks apart (f = 1000 per second) are opposite.
  const int64_t first = 12345;
  // 3142 ticks are 3.142 seconds, about 0.0004 more than pi. At amplitude 5 that shifts the value
  // by roughly 0.002 at most, hence the tolerance of 0.01 below.
  const int64_t second = first + 3142;
  for (int64_t due : {first, second}) {
    // Each due time gets an acquisition of its own, so a phase counted from the start would give
    // two equal values instead of opposite ones.
    ASSERT_EQ(sine->BeginAcquisition(due), S_OK);
    sine->Process(due);
  }
  const auto records = Host().Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].AsDouble(), 5.0 * Sine::Of(12.345));  // the channel's own sine, to the bit
  EXPECT_NEAR(records[1].AsDouble(), -records[0].AsDouble(), 0.01);
  EXPECT_EQ(sine->GetValueAsDouble(), records[1].AsDouble());
}

// Due times beyond 2^53 ticks, where a 64-bit count has no exact double, with the neighbour that the
// count rounds to (to nearest, ties to even): the angle is the due time as a double, so both give
// the same value.
struct RoundedDueTime {
  int64_t due;
  int64_t roundsTo;
};

constexpr int64_t kTwoTo53 = int64_t{1} << 53;
constexpr int64_t kTwoTo62 = int64_t{1} << 62;
// Just above 2^53 doubles are 2 apart, so +1 and +3 are ties and go to the even neighbours +0 and
// +4. Just above 2^62 they are 1024 apart: +511 is under the halfway point 512 and rounds down,
// +1537 is over 1536 and rounds up to 2048. The negative row mirrors this.
constexpr RoundedDueTime kRoundedDueTimes[] = {
    {kTwoTo53 + 1, kTwoTo53},
    {kTwoTo53 + 3, kTwoTo53 + 4},
    {kTwoTo62 + 511, kTwoTo62},
    {kTwoTo62 + 1537, kTwoTo62 + 2048},
    {-kTwoTo62 - 1537, -kTwoTo62 - 2048},
};

TEST_F(GeneratorTest, SineTakesTheDueTimeAsADouble) {
  auto sine = Periodic<CVarnexDemoPacketSine>(PACKET_TYPE_SINE);
  sine->SetSampleRate(1000.0, ET_RATE_UNIT_PER_SECOND);
  for (const RoundedDueTime& c : kRoundedDueTimes) {
    SCOPED_TRACE(testing::Message() << c.due);
    std::vector<uint64_t> bits;
    for (const int64_t due : {c.due, c.roundsTo}) {
      // Cleared for each due time, so that record 0 is the sample just processed.
      Host().Clear();
      ASSERT_EQ(sine->BeginAcquisition(due), S_OK);
      sine->Process(due);
      ASSERT_EQ(Host().Records().size(), 1u);
      uint64_t value = 0;
      std::memcpy(&value, Host().Records()[0].bytes.data(), sizeof value);
      bits.push_back(value);
    }
    // Comparing bits is stricter than comparing doubles, which would take 0.0 and -0.0 as equal.
    EXPECT_EQ(bits[0], bits[1]);
  }
}

TEST_F(GeneratorTest, AMissingParameterKeepsTheLastValue) {
  auto sine = Periodic<CVarnexDemoPacketSine>(PACKET_TYPE_SINE);
  sine->LoadParameters(0);
  EXPECT_EQ(sine->GetAmplitude(), 1.0);
  sine->SetAmplitude(3.0);
  sine->LoadParameters(0);  // the parameter written by the setter is read back
  EXPECT_EQ(sine->GetAmplitude(), 3.0);
  auto rectangle = Periodic<CVarnexDemoPacketRectangle>(PACKET_TYPE_RECTANGLE);
  // A value of the wrong type is accepted by WriteParameter, but loading does not take it over:
  // the amplitude stays at its initial 1.0.
  VARIANT wrongKind{};
  wrongKind.vt = VT_BOOL;
  wrongKind.boolVal = VARIANT_TRUE;
  ASSERT_EQ(rectangle->WriteParameter(PARAMETER_AMPLITUDE, &wrongKind), S_OK);
  rectangle->LoadParameters(0);
  EXPECT_EQ(rectangle->GetAmplitude(), 1.0);
}

}  // namespace
