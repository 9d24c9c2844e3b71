/*
 * Checks hardware detection: the demo system it builds in g_configuration, the same system read
 * back from the configuration file, and what is left when creating a node fails. Two tables hold
 * the expected channels, and nested helpers walk the tree against them, from system to module to
 * channel to stored parameters. The tests share the global configuration, while the fixture gives
 * each test its own file holding an empty configuration. Detection adds to the configuration
 * instead of replacing its content, so the expected number of systems depends on what ran before
 * within a test.
 */
#include <map>
#include <string>

#include "Configuration/TypeCodes.h"
#include "Driver/EntryPoints.h"
#include "PluginTestSupport.h"

namespace {

constexpr const WCHAR* kDriver = QOR_TEXT("44454D4F-0001-151A-4445-4D4F2D514F52");

// The type codes are the numbers that the configuration file holds (rectangle 1, sine 2, sawtooth 3,
// digital input 4; analog output 5, digital output 6), written out so that a code moved in the
// plug-in's constants shows here.
struct ExpectedChannel {
  const char16_t* name;
  uint16_t type;
  double rate;
  ET_DATA_TYPE dataType;
  // Exactly the bytes GetNoValue must deliver; their number is checked too, so a 16-bit channel
  // has to give two.
  std::vector<uint8_t> noValue;
  ET_SENSOR_MODE sensorMode;
  double minimum;
  double maximum;
  // Parameters by name, read back as VT_R8; those in counts are read as VT_UI2.
  std::map<std::u16string, double> doubles;
  std::map<std::u16string, uint16_t> counts;
  bool output;
};

const std::vector<uint8_t> kNoDouble = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};

// Rows stand in child order, because ExpectModule pairs row i with child node i. The range follows
// from the parameters: startValue to endValue for a sawtooth, 0 to amplitude for a rectangle, and
// -amplitude to amplitude for the sine, so Sine-1 with amplitude 5 runs from -5 to 5.
const ExpectedChannel kPeriodic[] = {
    {u"Sawtooth-1", 3, 100, ET_DATA_TYPE_DOUBLE, kNoDouble, ET_SENSOR_MODE_ANALOG, 0, 5,
     {{u"startValue", 0.0}, {u"increment", 0.01}, {u"endValue", 5.0}}, {}, false},
    {u"Sawtooth-2", 3, 1, ET_DATA_TYPE_DOUBLE, kNoDouble, ET_SENSOR_MODE_ANALOG, -50, 100,
     {{u"startValue", -50.0}, {u"increment", 1.0}, {u"endValue", 100.0}}, {}, false},
    {u"Rectangle-1", 1, 20, ET_DATA_TYPE_DOUBLE, kNoDouble, ET_SENSOR_MODE_ANALOG, 0, 1,
     {{u"amplitude", 1.0}}, {{u"tickCountLow", 10}, {u"tickCountHigh", 30}}, false},
    {u"Rectangle-2", 1, 2, ET_DATA_TYPE_DOUBLE, kNoDouble, ET_SENSOR_MODE_ANALOG, 0, 4,
     {{u"amplitude", 4.0}}, {{u"tickCountLow", 2}, {u"tickCountHigh", 2}}, false},
    {u"Rectangle-3", 1, 5, ET_DATA_TYPE_DOUBLE, kNoDouble, ET_SENSOR_MODE_ANALOG, 0, 10,
     {{u"amplitude", 10.0}}, {{u"tickCountLow", 10}, {u"tickCountHigh", 10}}, false},
    {u"Rectangle-4", 1, 1000, ET_DATA_TYPE_DOUBLE, kNoDouble, ET_SENSOR_MODE_ANALOG, 0, 5,
     {{u"amplitude", 5.0}}, {{u"tickCountLow", 2}, {u"tickCountHigh", 3}}, false},
    {u"Sine-1", 2, 200, ET_DATA_TYPE_DOUBLE, kNoDouble, ET_SENSOR_MODE_ANALOG, -5, 5,
     {{u"amplitude", 5.0}}, {}, false},
    {u"Digital input-1", 4, 5, ET_DATA_TYPE_UINT8, {0xFF}, ET_SENSOR_MODE_DIGITAL, 0, 1, {},
     {{u"tickCountLow", 10}, {u"tickCountHigh", 20}}, false},
    {u"Digital input-2", 4, 20, ET_DATA_TYPE_UINT8, {0xFF}, ET_SENSOR_MODE_DIGITAL, 0, 1, {},
     {{u"tickCountLow", 4}, {u"tickCountHigh", 36}}, false},
};

// Both parameter maps are empty, so the parameter loops of ExpectChannel check nothing for these
// rows.
const ExpectedChannel kOutputs[] = {
    {u"Analog output-1", 5, 50, ET_DATA_TYPE_UINT16, {0xFF, 0xFF}, ET_SENSOR_MODE_ANALOG, 0, 10,
     {}, {}, true},
    {u"Digital output-1", 6, 50, ET_DATA_TYPE_UINT8, {0xFF}, ET_SENSOR_MODE_DIGITAL, 0, 1, {},
     {}, true},
};

// A failed ASSERT leaves only this function, so ExpectModule still goes on to the next channel.
// The cast to CPacket is unchecked: pass only channel nodes.
void ExpectChannel(const CNode* node, const ExpectedChannel& expected) {
  SCOPED_TRACE(std::string(expected.name, expected.name + std::char_traits<char16_t>::length(expected.name)));
  ASSERT_NE(node, nullptr);
  const auto& packet = static_cast<const CPacket&>(*node);
  EXPECT_EQ(ToU16(packet.GetName()), expected.name);
  EXPECT_EQ(packet.GetTypeCode(), expected.type);
  EXPECT_EQ(packet.GetNodeKind(), 48);
  EXPECT_EQ(packet.GetSampleRate(), expected.rate);
  EXPECT_EQ(packet.GetDataType(), expected.dataType);
  // Eight bytes hold the widest value in the tables, that of a double channel.
  uint8_t noValue[8] = {};
  const uint16_t count = packet.GetNoValue(noValue, sizeof noValue);
  EXPECT_EQ(std::vector<uint8_t>(noValue, noValue + count), expected.noValue);
  EXPECT_EQ(packet.GetSensorMode(), expected.sensorMode);
  EXPECT_EQ(packet.GetMinimum(), expected.minimum);
  EXPECT_EQ(packet.GetMaximum(), expected.maximum);
  EXPECT_EQ(ToU16(packet.GetUnit()), u"");
  EXPECT_EQ((packet.GetDataDirection() & ET_DATA_DIRECTION_OUTPUT) != 0, expected.output);
  // An input must have the input direction and nothing else; for an output only the output bit is
  // tested.
  if (!expected.output) {
    EXPECT_EQ(packet.GetDataDirection(), ET_DATA_DIRECTION_INPUT);
  }
  EXPECT_TRUE(packet.IsActive());
  for (const auto& [name, value] : expected.doubles) {
    VARIANT stored{};
    stored.vt = VT_R8;
    const WideString wideName(name.begin(), name.end());
    ASSERT_EQ(packet.ReadParameter(wideName.c_str(), &stored), S_OK);
    // Exact comparison, so after a reload a value such as 0.01 must have survived the file without
    // rounding.
    EXPECT_EQ(stored.dblVal, value);
  }
  for (const auto& [name, value] : expected.counts) {
    VARIANT stored{};
    stored.vt = VT_UI2;
    const WideString wideName(name.begin(), name.end());
    ASSERT_EQ(packet.ReadParameter(wideName.c_str(), &stored), S_OK);
    EXPECT_EQ(stored.uiVal, value);
  }
}

// N comes from the table, so a new row also raises the expected child count. The count is asserted
// before the loop so that no child beyond the last is asked for.
template <std::size_t N>
void ExpectModule(const CNode* node, uint16_t type, const char16_t* name, const ExpectedChannel (&channels)[N]) {
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetTypeCode(), type);
  EXPECT_EQ(ToU16(node->GetName()), name);
  ASSERT_EQ(node->GetChildNodeCount(), N);
  for (uint16_t i = 0; i < N; ++i) ExpectChannel(node->GetChildNode(i), channels[i]);
}

void ExpectDemoSystem(const CNode* system) {
  ASSERT_NE(system, nullptr);
  // Type codes repeat between levels: the system and its first module both have 1.
  EXPECT_EQ(system->GetTypeCode(), 1);
  EXPECT_EQ(ToU16(system->GetName()), u"Demo system");
  EXPECT_TRUE(system->IsValidAndActive());
  ASSERT_EQ(system->GetChildNodeCount(), 2);
  ExpectModule(system->GetChildNode(0), 1, u"Periodic signals", kPeriodic);
  ExpectModule(system->GetChildNode(1), 2, u"Outputs", kOutputs);
}

class DetectionTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    path = ToWide(directory.WriteFile("config.json", EmptyConfigurationText()));
  }
  TempDirectory directory;
  WideString path;
};

TEST_F(DetectionTest, DetectionWritesTheWholeDefaultSystemIntoTheFile) {
  ASSERT_EQ(DetectHardware(path.c_str(), 0), S_OK);
  ExpectDemoSystem(g_configuration.GetChildNode(0));
  // A second configuration object shows that the file holds the system, not just g_configuration.
  CVarnexDemoConfiguration fresh;
  ASSERT_EQ(fresh.Load(path.c_str(), kDriver), S_OK) << ToU16(fresh.GetLastMessage()).size();
  ASSERT_EQ(fresh.GetChildNodeCount(), 1);
  ExpectDemoSystem(fresh.GetChildNode(0));
}

TEST_F(DetectionTest, DetectingTwiceGivesTwoIdenticalSystemsWithTheirOwnIdentifiers) {
  ASSERT_EQ(g_configuration.Detect(), S_OK);
  ASSERT_EQ(g_configuration.Detect(), S_OK);
  ASSERT_EQ(g_configuration.GetChildNodeCount(), 2);
  ExpectDemoSystem(g_configuration.GetChildNode(0));
  ExpectDemoSystem(g_configuration.GetChildNode(1));
  EXPECT_NE(g_configuration.GetChildNode(0)->GetId(), g_configuration.GetChildNode(1)->GetId());
}

TEST_F(DetectionTest, ANodeThatCannotBeCreatedEndsDetectionKeepingWhatWasBuilt) {
  // The system, the periodic-signal module and its nine channels; then the output module fails.
  QorTest::FailNodeCreationAfter(11);
  EXPECT_EQ(g_configuration.Detect(), E_OUTOFMEMORY);
  // Lifted before the assertions, since a failing ASSERT would leave the test with the limit still
  // set.
  QorTest::FailNodeCreationAfter(UINT32_MAX);
  ASSERT_EQ(g_configuration.GetChildNodeCount(), 1);
  const CNode* system = g_configuration.GetChildNode(0);
  ASSERT_EQ(system->GetChildNodeCount(), 1);
  ExpectModule(system->GetChildNode(0), 1, u"Periodic signals", kPeriodic);

  // Without this the partial system from above would still be counted below.
  g_configuration.Clear();
  // With 0 the very first node, the system itself, fails, so nothing is added.
  QorTest::FailNodeCreationAfter(0);
  EXPECT_EQ(g_configuration.Detect(), E_OUTOFMEMORY);
  EXPECT_EQ(g_configuration.GetChildNodeCount(), 0);
}

}  // namespace
