/*
 * Keeps the default demo system as two constant tables, modules and channels, and turns them into
 * nodes under the configuration. Build adds the system, then each module, and AddChannels gives
 * that module the channel rows that carry its type. For each row AddChannel creates a packet, then
 * names, times, formats, sets up and activates it. The no-value values and the text buffers are
 * members shared by these steps, so Build fills the no-value double before the first channel
 * declares it.
 */
#include "Configuration/DemoSystemBuilder.h"

#include "Configuration/TypeCodes.h"
#include "Configuration/VarnexDemoConfiguration.h"
#include "Packets/VarnexDemoPacketDio.h"
#include "Packets/VarnexDemoPacketRectangle.h"
#include "Packets/VarnexDemoPacketSawtooth.h"
#include "Packets/VarnexDemoPacketSine.h"
#include "Resources/ResourceIds.h"

// One channel of the default system. The settings are given to the class's setters in order; which
// setters a row has is its class's concern (setUp).
struct CDemoSystemBuilder::Channel {
  // Joins the row to its module: a row is added only under a module definition of the same type.
  uint16_t moduleType;
  uint16_t packetType;
  uint32_t kindText;
  uint16_t number;
  double sampleRate;
  ET_DATA_TYPE dataType;
  // Size of the no-value value in bytes; it must suit dataType, as NoValueBytes picks the value by
  // this size alone.
  uint16_t noValueCount;
  ET_SENSOR_MODE sensorMode;
  double minimum;
  double maximum;
  // Casts the packet without a check, so it must belong to the class that packetType creates.
  void (*setUp)(CQorNode& packet, const double* settings);
  // The meaning goes by position and is agreed between the row's constructor and its setUp; unused
  // places stay zero.
  double settings[3];
  bool output;
};

namespace {

void SetUpSawtooth(CQorNode& packet, const double* s) {
  auto& sawtooth = static_cast<CVarnexDemoPacketSawtooth&>(packet);
  sawtooth.SetStartValue(s[0]);
  sawtooth.SetIncrement(s[1]);
  sawtooth.SetEndValue(s[2]);
}

void SetUpRectangle(CQorNode& packet, const double* s) {
  auto& rectangle = static_cast<CVarnexDemoPacketRectangle&>(packet);
  rectangle.SetAmplitude(s[0]);
  // The table holds tick counts as doubles, which represent every uint16_t exactly, so the cast
  // gives back the number written in the row.
  rectangle.SetTickCountLow(static_cast<uint16_t>(s[1]));
  rectangle.SetTickCountHigh(static_cast<uint16_t>(s[2]));
}

void SetUpSine(CQorNode& packet, const double* s) { static_cast<CVarnexDemoPacketSine&>(packet).SetAmplitude(s[0]); }

void SetUpDio(CQorNode& packet, const double* s) {
  auto& dio = static_cast<CVarnexDemoPacketDio&>(packet);
  dio.SetTickCountLow(static_cast<uint16_t>(s[0]));
  dio.SetTickCountHigh(static_cast<uint16_t>(s[1]));
}

// Lets AddChannel call setUp for every row without a null test; outputs have no signal settings.
void SetUpNothing(CQorNode&, const double*) {}

using Channel = CDemoSystemBuilder::Channel;

// One named constructor per kind of row: each sets its fields by name and states the rule that holds
// for its kind. The range of every generated channel is the range its settings give.
// number: 1 to 4 within the channel's kind; sampleRate: samples per second.
constexpr Channel Periodic(uint16_t packetType, uint32_t kindText, uint16_t number, double sampleRate) {
  // The braces zero every field, so settings that a row does not use are 0 and setUp is null until
  // the caller sets it.
  Channel channel{};
  channel.moduleType = MODULE_TYPE_PERIODIC;
  channel.packetType = packetType;
  channel.kindText = kindText;
  channel.number = number;
  channel.sampleRate = sampleRate;
  channel.dataType = ET_DATA_TYPE_DOUBLE;
  // The size of a double, matching dataType; DigitalInput replaces both.
  channel.noValueCount = 8;
  channel.sensorMode = ET_SENSOR_MODE_ANALOG;
  channel.output = false;
  return channel;
}

// The range runs from startValue to endValue, so the start has to be the lower one: the second row
// gives -50 to 100.
constexpr Channel Sawtooth(uint16_t number, double sampleRate, double startValue, double increment, double endValue) {
  Channel channel = Periodic(PACKET_TYPE_SAWTOOTH, IDS_NAME_SAWTOOTH, number, sampleRate);
  channel.minimum = startValue;
  channel.maximum = endValue;
  channel.setUp = &SetUpSawtooth;
  channel.settings[0] = startValue;
  channel.settings[1] = increment;
  channel.settings[2] = endValue;
  return channel;
}

constexpr Channel Rectangle(uint16_t number, double sampleRate, double amplitude, uint16_t tickCountLow,
                            uint16_t tickCountHigh) {
  Channel channel = Periodic(PACKET_TYPE_RECTANGLE, IDS_NAME_RECTANGLE, number, sampleRate);
  channel.minimum = 0.0;
  channel.maximum = amplitude;
  channel.setUp = &SetUpRectangle;
  channel.settings[0] = amplitude;
  channel.settings[1] = tickCountLow;
  channel.settings[2] = tickCountHigh;
  return channel;
}

// The signal swings around zero, so an amplitude of 5 declares the range -5 to 5.
constexpr Channel Sine(uint16_t number, double sampleRate, double amplitude) {
  Channel channel = Periodic(PACKET_TYPE_SINE, IDS_NAME_SINE, number, sampleRate);
  channel.minimum = -amplitude;
  channel.maximum = amplitude;
  channel.setUp = &SetUpSine;
  channel.settings[0] = amplitude;
  return channel;
}

// Replaces the double format that Periodic set with one-byte digital samples of 0 or 1.
constexpr Channel DigitalInput(uint16_t number, double sampleRate, uint16_t tickCountLow, uint16_t tickCountHigh) {
  Channel channel = Periodic(PACKET_TYPE_DIO, IDS_NAME_DIGITAL_INPUT, number, sampleRate);
  channel.dataType = ET_DATA_TYPE_UINT8;
  channel.noValueCount = 1;
  channel.sensorMode = ET_SENSOR_MODE_DIGITAL;
  channel.minimum = 0.0;
  channel.maximum = 1.0;
  channel.setUp = &SetUpDio;
  channel.settings[0] = tickCountLow;
  channel.settings[1] = tickCountHigh;
  return channel;
}

// Leaves data type, no-value size, sensor mode and range at zero; AnalogOutput and DigitalOutput
// must fill them in.
constexpr Channel Output(uint16_t packetType, uint32_t kindText, uint16_t number, double sampleRate) {
  Channel channel{};
  channel.moduleType = MODULE_TYPE_OUTPUTS;
  channel.packetType = packetType;
  channel.kindText = kindText;
  channel.number = number;
  channel.sampleRate = sampleRate;
  channel.setUp = &SetUpNothing;
  channel.output = true;
  return channel;
}

constexpr Channel AnalogOutput(uint16_t number, double sampleRate, double minimum, double maximum) {
  Channel channel = Output(PACKET_TYPE_ANALOG_OUT, IDS_NAME_ANALOG_OUTPUT, number, sampleRate);
  channel.dataType = ET_DATA_TYPE_UINT16;
  // Two bytes select the no-value word 0xFFFF.
  channel.noValueCount = 2;
  channel.sensorMode = ET_SENSOR_MODE_ANALOG;
  channel.minimum = minimum;
  channel.maximum = maximum;
  return channel;
}

constexpr Channel DigitalOutput(uint16_t number, double sampleRate) {
  Channel channel = Output(PACKET_TYPE_DIGITAL_OUT, IDS_NAME_DIGITAL_OUTPUT, number, sampleRate);
  channel.dataType = ET_DATA_TYPE_UINT8;
  // One byte selects the no-value 0xFF, which lies outside the range 0 to 1.
  channel.noValueCount = 1;
  channel.sensorMode = ET_SENSOR_MODE_DIGITAL;
  channel.minimum = 0.0;
  channel.maximum = 1.0;
  return channel;
}

// The channels of the default system, in the order they are added to their modules.
constexpr Channel kDefaultChannels[] = {
    Sawtooth(1, 100, /*startValue=*/0.0, /*increment=*/0.01, /*endValue=*/5.0),
    Sawtooth(2, 1, /*startValue=*/-50.0, /*increment=*/1.0, /*endValue=*/100.0),
    Rectangle(1, 20, /*amplitude=*/1.0, /*tickCountLow=*/10, /*tickCountHigh=*/30),
    Rectangle(2, 2, /*amplitude=*/4.0, /*tickCountLow=*/2, /*tickCountHigh=*/2),
    Rectangle(3, 5, /*amplitude=*/10.0, /*tickCountLow=*/10, /*tickCountHigh=*/10),
    Rectangle(4, 1000, /*amplitude=*/5.0, /*tickCountLow=*/2, /*tickCountHigh=*/3),
    Sine(1, 200, /*amplitude=*/5.0),
    DigitalInput(1, 5, /*tickCountLow=*/10, /*tickCountHigh=*/20),
    DigitalInput(2, 20, /*tickCountLow=*/4, /*tickCountHigh=*/36),
    AnalogOutput(1, 50, /*minimum=*/0.0, /*maximum=*/10.0),
    DigitalOutput(1, 50),
};

// The type serves twice: it tells the system which module to create and selects the rows of
// kDefaultChannels.
struct Module {
  uint16_t type;
  uint32_t nameText;
};

// In the order they are added to the system.
constexpr Module kDefaultModules[] = {
    {MODULE_TYPE_PERIODIC, IDS_NAME_PERIODIC},
    {MODULE_TYPE_OUTPUTS, IDS_NAME_OUTPUTS},
};

}  // namespace

HRESULT CDemoSystemBuilder::Build() {
  // Must come before the channels are added: the member starts as 0.0, and the double channels
  // would otherwise declare an ordinary zero as their no-value.
  CVarnexDemoConfiguration::GetNoValueValue(&m_noValueDouble);
  CQorNode* system = m_configuration.AddSystem(NODE_KIND_SYSTEM, SYSTEM_TYPE_DEMO);
  if (system == nullptr) return E_OUTOFMEMORY;
  NameWithText(*system, IDS_NAME_SYSTEM);
  for (const Module& moduleDefinition : kDefaultModules) {
    CQorNode* module = system->AddChildNode(NODE_KIND_MODULE, moduleDefinition.type);
    if (module == nullptr) return E_OUTOFMEMORY;
    NameWithText(*module, moduleDefinition.nameText);
    const HRESULT result = AddChannels(*module, moduleDefinition.type);
    if (FAILED(result)) return result;
  }
  return S_OK;
}

// Scans the whole table for each module and keeps the row order: of the eleven rows the periodic
// module takes nine and the output module two.
HRESULT CDemoSystemBuilder::AddChannels(CQorNode& module, uint16_t moduleType) {
  for (const Channel& channel : kDefaultChannels) {
    if (channel.moduleType != moduleType) continue;
    const HRESULT result = AddChannel(module, channel);
    if (FAILED(result)) return result;
  }
  return S_OK;
}

HRESULT CDemoSystemBuilder::AddChannel(CQorNode& module, const Channel& channel) {
  CQorNode* node = module.AddChildNode(NODE_KIND_PACKET, channel.packetType);
  if (node == nullptr) return E_OUTOFMEMORY;
  // The periodic-signal and output modules create packets only.
  auto& packet = static_cast<CPacket&>(*node);
  NameChannel(packet, channel.kindText, channel.number);
  packet.SetSampleRate(channel.sampleRate, ET_RATE_UNIT_PER_SECOND);
  // The pointer and the size come from the same noValueCount, so the bytes read never exceed the
  // member pointed to for sizes 1, 2 and 8.
  packet.SetDataFormat(channel.dataType, NoValueBytes(channel.noValueCount), channel.noValueCount, channel.sensorMode,
                       channel.minimum, channel.maximum, QOR_TEXT(""));
  channel.setUp(packet, channel.settings);
  // Input channels are left with the direction their packet already has.
  if (channel.output) packet.SetDataDirection(ET_DATA_DIRECTION_OUTPUT);
  packet.SetActive(TRUE);
  return S_OK;
}

void CDemoSystemBuilder::NameWithText(CNode& node, uint32_t textId) {
  CResourceTool::LoadStringW(textId, m_text, kTextBufferLength);
  node.SetName(m_text);
}

// The number must be 1 to 4, as it indexes the formats: 3 takes entry 2, "%s-3", and appends "-3"
// to the kind's text. The text is loaded into m_text and formatted into m_name, so source and
// target never overlap.
void CDemoSystemBuilder::NameChannel(CNode& node, uint32_t kindTextId, uint16_t number) {
  // The channel numbers of the default system run from 1 to 4.
  static constexpr const WCHAR* kSuffixFormats[] = {QOR_TEXT("%s-1"), QOR_TEXT("%s-2"), QOR_TEXT("%s-3"),
                                                    QOR_TEXT("%s-4")};
  CResourceTool::LoadStringW(kindTextId, m_text, kTextBufferLength);
  CStringTool::FormatString(m_name, kTextBufferLength, kSuffixFormats[number - 1], m_text);
  node.SetName(m_name);
}

// Chooses by size: 1 gives the byte, 2 the word, and any other count the double, so a new data
// type of another size needs its own member here. The pointer is valid only as long as the
// builder.
const void* CDemoSystemBuilder::NoValueBytes(uint16_t count) const {
  if (count == sizeof m_noValueByte) return &m_noValueByte;
  if (count == sizeof m_noValueWord) return &m_noValueWord;
  return &m_noValueDouble;
}
