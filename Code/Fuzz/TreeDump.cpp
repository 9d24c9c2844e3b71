/*
 * Turns a node tree into text, one line per node, parents before their children and two spaces of
 * indent per level. CTreeDump::Of hands the root to a writer whose Node method appends to one
 * shared string and calls itself for the children. Casts to more specific classes decide which
 * further fields a line gets. Numbers go out in hexadecimal and doubles as their bit patterns, so
 * that comparing two texts compares exact values.
 */
#include "TreeDump.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "Packets/VarnexDemoPacketFile.h"
#include "Packets/VarnexDemoPacketFromFile.h"
#include "Traffic/VarnexDemoModuleTraffic.h"

namespace {

// Every parameter name the plug-in reads.
const WCHAR* const kParameterNames[] = {
    QOR_TEXT("startValue"),   QOR_TEXT("increment"),    QOR_TEXT("endValue"),      QOR_TEXT("amplitude"),
    QOR_TEXT("tickCountLow"), QOR_TEXT("tickCountHigh"), QOR_TEXT("dataString"),   QOR_TEXT("fileName"),
    QOR_TEXT("errorFrames"),  QOR_TEXT("remoteFrames"), QOR_TEXT("dataFrames"),    QOR_TEXT("statusFrames"),
    QOR_TEXT("statisticFrames"), QOR_TEXT("transmitFrames"),
};

class CDumpWriter {
 public:
  void Node(const CNode& node, int depth);

  std::string text;

 private:
  void Field(const char* name, uint64_t value) {
    char line[64];
    std::snprintf(line, sizeof line, " %s=%" PRIx64, name, value);
    text += line;
  }
  void Double(const char* name, double value) {
    uint64_t bits;
    // Copying the bits keeps apart values that compare equal, such as 0.0 and -0.0; 1.0 is written
    // as 3ff0000000000000.
    std::memcpy(&bits, &value, sizeof bits);
    Field(name, bits);
  }
  void Wide(const char* name, const WCHAR* value) {
    text += ' ';
    text += name;
    text += "=\"";
    // Units go out as hex numbers, so quotes or line breaks in a name cannot disturb the layout:
    // "AB" as unit gives unit=" =41 =42". Null reads like an empty string.
    for (; value != nullptr && *value != 0; ++value) Field("", *value);
    text += '"';
  }
  void Parameters(const CQorNode& node);
  void Packet(const CPacket& packet);
  void Channel(const CNode& node);
};

void CDumpWriter::Node(const CNode& node, int depth) {
  text.append(static_cast<std::size_t>(depth) * 2, ' ');
  text += typeid(node).name();
  Field("kind", node.GetNodeKind());
  Field("type", node.GetTypeCode());
  Field("nodeType", node.GetType());
  Field("id", node.GetId());
  Field("active", node.IsActive() ? 1 : 0);
  Field("valid", node.IsValid() ? 1 : 0);
  Wide("name", node.GetName());
  if (const auto* qor = dynamic_cast<const CQorNode*>(&node)) {
    Double("rate", qor->GetSampleRate());
    Parameters(*qor);
  }
  if (const auto* packet = dynamic_cast<const CPacket*>(&node)) Packet(*packet);
  Channel(node);
  text += '\n';
  const uint16_t count = node.GetChildNodeCount();
  for (uint16_t i = 0; i < count; ++i) {
    const CNode* child = node.GetChildNode(i);
    // A null child is passed over and leaves no line.
    if (child != nullptr) Node(*child, depth + 1);
  }
}

void CDumpWriter::Parameters(const CQorNode& node) {
  for (const WCHAR* name : kParameterNames) {
    // Each attempt starts from a cleared VARIANT with vt set to the wanted type, so no value
    // carries over from the read before. A refused type adds nothing to the text.
    VARIANT value{};
    value.vt = VT_R8;
    if (SUCCEEDED(node.ReadParameter(name, &value))) Double("r8", value.dblVal);
    value = VARIANT{};
    value.vt = VT_UI2;
    if (SUCCEEDED(node.ReadParameter(name, &value))) Field("ui2", value.uiVal);
    value = VARIANT{};
    value.vt = VT_BOOL;
    // Going through uint16_t avoids sign extension: VARIANT_TRUE, which is -1, comes out as ffff.
    if (SUCCEEDED(node.ReadParameter(name, &value))) Field("bool", static_cast<uint16_t>(value.boolVal));
    value = VARIANT{};
    value.vt = VT_BSTR;
    if (SUCCEEDED(node.ReadParameter(name, &value))) {
      Wide("bstr", value.bstrVal);
      // The string of a successful read is this method's to free, once its units are in the text.
      CStringTool::FreeString(value.bstrVal);
    }
  }
}

void CDumpWriter::Packet(const CPacket& packet) {
  Field("dataType", static_cast<uint64_t>(packet.GetDataType()));
  uint8_t noValue[8] = {};
  const uint16_t noValueCount = packet.GetNoValue(noValue, sizeof noValue);
  Field("noValueCount", noValueCount);
  // The count is written as returned, but the loop also stops at the buffer's 8 bytes should the
  // count be larger.
  for (uint16_t k = 0; k < noValueCount && k < sizeof noValue; ++k) Field("", noValue[k]);
  Field("sensorMode", static_cast<uint64_t>(packet.GetSensorMode()));
  Double("minimum", packet.GetMinimum());
  Double("maximum", packet.GetMaximum());
  Wide("unit", packet.GetUnit());
  Field("direction", packet.GetDataDirection());
  Field("dataLength", packet.GetDataLength());
  Field("busFormat", packet.GetBusFormat());
}

// What the plug-in's channels and modules took from their parameters.
void CDumpWriter::Channel(const CNode& node) {
  if (const auto* file = dynamic_cast<const CVarnexDemoPacketFile*>(&node)) {
    Field("values", file->GetValueCount());
  }
  if (const auto* records = dynamic_cast<const CVarnexDemoPacketFromFile*>(&node)) {
    Field("open", records->IsFileOpen() ? 1 : 0);
    Field("fileSize", records->GetRecordFileSize());
    Field("buffer", records->GetRecordBufferSize());
  }
  if (const auto* traffic = dynamic_cast<const CVarnexDemoModuleTraffic*>(&node)) {
    const TrafficSwitches& s = traffic->GetSwitches();
    for (int32_t on : {s.errorFrames, s.remoteFrames, s.dataFrames, s.statusFrames, s.statisticFrames,
                       s.transmitFrames}) {
      // The unsigned 32-bit step keeps a negative switch at eight digits: -1 gives ffffffff.
      Field("switch", static_cast<uint32_t>(on));
    }
  }
}

}  // namespace

std::string CTreeDump::Of(const CNode& root) {
  CDumpWriter writer;
  writer.Node(root, 0);
  return writer.text;
}
