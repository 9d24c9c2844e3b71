#include "Configuration/DemoSystemBuilder.h"

#include "Configuration/TypeCodes.h"
#include "Configuration/VarnexDemoConfiguration.h"
#include "Packets/VarnexDemoPacketDio.h"
#include "Packets/VarnexDemoPacketRectangle.h"
#include "Packets/VarnexDemoPacketSawtooth.h"
#include "Packets/VarnexDemoPacketSine.h"
#include "Resources/ResourceIds.h"

// One channel of the default system. The settings are given to the class's setters in order; which
// setters a row has is its class's concern (SetUp).
struct CDemoSystemBuilder::Channel {
  uint16_t moduleType;
  uint16_t packetType;
  uint32_t kindText;
  uint16_t number;
  double sampleRate;
  ET_DATA_TYPE dataType;
  uint16_t noValueCount;
  ET_SENSOR_MODE sensorMode;
  double minimum;
  double maximum;
  void (*setUp)(CQorNode& packet, const double* settings);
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
  rectangle.SetTickCountLow(static_cast<uint16_t>(s[1]));
  rectangle.SetTickCountHigh(static_cast<uint16_t>(s[2]));
}

void SetUpSine(CQorNode& packet, const double* s) { static_cast<CVarnexDemoPacketSine&>(packet).SetAmplitude(s[0]); }

void SetUpDio(CQorNode& packet, const double* s) {
  auto& dio = static_cast<CVarnexDemoPacketDio&>(packet);
  dio.SetTickCountLow(static_cast<uint16_t>(s[0]));
  dio.SetTickCountHigh(static_cast<uint16_t>(s[1]));
}

void SetUpNothing(CQorNode&, const double*) {}

using Channel = CDemoSystemBuilder::Channel;

constexpr ET_DATA_TYPE U8 = ET_DATA_TYPE_UINT8;
constexpr ET_DATA_TYPE U16 = ET_DATA_TYPE_UINT16;
constexpr ET_DATA_TYPE F64 = ET_DATA_TYPE_DOUBLE;
constexpr ET_SENSOR_MODE ANALOG = ET_SENSOR_MODE_ANALOG;
constexpr ET_SENSOR_MODE DIGITAL = ET_SENSOR_MODE_DIGITAL;

// module, type, kind text, number, rate (1/s), data type, no-value bytes, sensor mode, minimum,
// maximum, settings, output. The range of every generated channel is the range its settings give.
constexpr Channel kDefaultChannels[] = {
    {MODULE_TYPE_PERIODIC, PACKET_TYPE_SAWTOOTH, IDS_NAME_SAWTOOTH, 1, 100, F64, 8, ANALOG, 0.0, 5.0, &SetUpSawtooth, {0.0, 0.01, 5.0}, false},
    {MODULE_TYPE_PERIODIC, PACKET_TYPE_SAWTOOTH, IDS_NAME_SAWTOOTH, 2, 1, F64, 8, ANALOG, -50.0, 100.0, &SetUpSawtooth, {-50.0, 1.0, 100.0}, false},
    {MODULE_TYPE_PERIODIC, PACKET_TYPE_RECTANGLE, IDS_NAME_RECTANGLE, 1, 20, F64, 8, ANALOG, 0.0, 1.0, &SetUpRectangle, {1.0, 10, 30}, false},
    {MODULE_TYPE_PERIODIC, PACKET_TYPE_RECTANGLE, IDS_NAME_RECTANGLE, 2, 2, F64, 8, ANALOG, 0.0, 4.0, &SetUpRectangle, {4.0, 2, 2}, false},
    {MODULE_TYPE_PERIODIC, PACKET_TYPE_RECTANGLE, IDS_NAME_RECTANGLE, 3, 5, F64, 8, ANALOG, 0.0, 10.0, &SetUpRectangle, {10.0, 10, 10}, false},
    {MODULE_TYPE_PERIODIC, PACKET_TYPE_RECTANGLE, IDS_NAME_RECTANGLE, 4, 1000, F64, 8, ANALOG, 0.0, 5.0, &SetUpRectangle, {5.0, 2, 3}, false},
    {MODULE_TYPE_PERIODIC, PACKET_TYPE_SINE, IDS_NAME_SINE, 1, 200, F64, 8, ANALOG, -5.0, 5.0, &SetUpSine, {5.0}, false},
    {MODULE_TYPE_PERIODIC, PACKET_TYPE_DIO, IDS_NAME_DIGITAL_INPUT, 1, 5, U8, 1, DIGITAL, 0.0, 1.0, &SetUpDio, {10, 20}, false},
    {MODULE_TYPE_PERIODIC, PACKET_TYPE_DIO, IDS_NAME_DIGITAL_INPUT, 2, 20, U8, 1, DIGITAL, 0.0, 1.0, &SetUpDio, {4, 36}, false},
    {MODULE_TYPE_OUTPUTS, PACKET_TYPE_ANALOG_OUT, IDS_NAME_ANALOG_OUTPUT, 1, 50, U16, 2, ANALOG, 0.0, 10.0, &SetUpNothing, {}, true},
    {MODULE_TYPE_OUTPUTS, PACKET_TYPE_DIGITAL_OUT, IDS_NAME_DIGITAL_OUTPUT, 1, 50, U8, 1, DIGITAL, 0.0, 1.0, &SetUpNothing, {}, true},
};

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
  packet.SetDataFormat(channel.dataType, NoValueBytes(channel.noValueCount), channel.noValueCount, channel.sensorMode,
                       channel.minimum, channel.maximum, QOR_TEXT(""));
  channel.setUp(packet, channel.settings);
  if (channel.output) packet.SetDataDirection(ET_DATA_DIRECTION_OUTPUT);
  packet.SetActive(TRUE);
  return S_OK;
}

void CDemoSystemBuilder::NameWithText(CNode& node, uint32_t textId) {
  CResourceTool::LoadStringW(textId, m_text, TEXT_BUFFER_LENGTH);
  node.SetName(m_text);
}

void CDemoSystemBuilder::NameChannel(CNode& node, uint32_t kindTextId, uint16_t number) {
  // The channel numbers of the default system run from 1 to 4.
  static constexpr const WCHAR* kSuffixFormats[] = {QOR_TEXT("%s-1"), QOR_TEXT("%s-2"), QOR_TEXT("%s-3"),
                                                    QOR_TEXT("%s-4")};
  CResourceTool::LoadStringW(kindTextId, m_text, TEXT_BUFFER_LENGTH);
  CStringTool::FormatString(m_name, TEXT_BUFFER_LENGTH, kSuffixFormats[number - 1], m_text);
  node.SetName(m_name);
}

const void* CDemoSystemBuilder::NoValueBytes(uint16_t count) const {
  if (count == sizeof m_noValueByte) return &m_noValueByte;
  if (count == sizeof m_noValueWord) return &m_noValueWord;
  return &m_noValueDouble;
}
