/*
 * Builds a configuration by letting the plug-in detect into an empty one and then extending the
 * result through node calls. Write leads the way: it puts the record file and an empty JSON file
 * on disk, lets DetectHardware fill the global tree g_configuration, has ExtendDetectedSystem add
 * channels and modules to it, and saves the tree over the JSON file. The helpers report failure by
 * a null pointer or a failing HRESULT, which stops the later steps. Because the tree is global,
 * nothing else may use it while Write runs.
 */
#include "EveryKindConfiguration.h"

#include <cstdint>
#include <fstream>
#include <string>

#include "Configuration/TypeCodes.h"
#include "Driver/DriverState.h"
#include "Driver/EntryPoints.h"
#include "Packets/VarnexDemoPacketFile.h"
#include "Packets/VarnexDemoPacketFromFile.h"

namespace {

// The doubles 1.0, 2.0 and 3.0, little-endian, in base64, with a line break between groups.
constexpr WCHAR kDataString[] = QOR_TEXT("AAAAAAAA8D8AAAAA\r\nAAAAQAAAAAAAAAhA");

constexpr const WCHAR* kTrafficSwitches[] = {QOR_TEXT("errorFrames"),  QOR_TEXT("remoteFrames"),
                                            QOR_TEXT("dataFrames"),   QOR_TEXT("statusFrames"),
                                            QOR_TEXT("statisticFrames"), QOR_TEXT("transmitFrames")};

struct TrafficChannel {
  uint16_t busFormat;
  const WCHAR* name;
};
constexpr TrafficChannel kCanChannels[] = {{BUS_FORMAT_CAN, QOR_TEXT("CAN")},
                                           {BUS_FORMAT_CAN_FD, QOR_TEXT("CAN FD")},
                                           {BUS_FORMAT_CAN_DUAL, QOR_TEXT("CAN dual")},
                                           {BUS_FORMAT_CAN_FD_DUAL, QOR_TEXT("CAN FD dual")}};
constexpr TrafficChannel kFlexRayChannels[] = {{0, QOR_TEXT("FlexRay")}, {BUS_FORMAT_FLEXRAY_DUAL, QOR_TEXT("FlexRay dual")}};

// Three records of 8, 16 and 0 bytes after the 4-byte header.
std::string RecordFileBytes() {
  // A record is a 32-bit length, lowest byte first, followed by its bytes, so the 16-byte one
  // starts with 10 00 00 00 (hex). The file comes to 4 + 12 + 20 + 4 = 40 bytes, the last 4 being
  // the bare length of the empty record.
  std::string file = "RECS";
  for (const std::string& record : {std::string("record-1"), std::string("record-2-longer!"), std::string()}) {
    const uint32_t length = static_cast<uint32_t>(record.size());
    for (int k = 0; k < 4; ++k) file.push_back(static_cast<char>((length >> (8 * k)) & 0xFF));
    file += record;
  }
  return file;
}

bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the test flushes the buffer, so a write that fails only at that point, as on a
  // full disk, still turns the result false. A failed open does so too, as the stream stays in its
  // failed state.
  file.close();
  return static_cast<bool>(file);
}

HRESULT WriteText(CQorNode& node, const WCHAR* name, const WCHAR* text) {
  VARIANT value{};
  value.vt = VT_BSTR;
  // The VARIANT only borrows the text: nothing is allocated here, so nothing is cleared. The cast
  // is needed because bstrVal is not const.
  value.bstrVal = const_cast<WCHAR*>(text);
  return node.WriteParameter(name, &value);
}

HRESULT WriteSwitch(CQorNode& node, const WCHAR* name) {
  VARIANT value{};
  value.vt = VT_BOOL;
  value.boolVal = VARIANT_TRUE;
  return node.WriteParameter(name, &value);
}

// Returns null when the node cannot be added, which the callers turn into E_OUTOFMEMORY. The cast
// relies on AddChildNode giving a CPacket for NODE_KIND_PACKET.
CPacket* AddPacket(CQorNode& module, uint16_t type, double rate, const WCHAR* name) {
  auto* packet = static_cast<CPacket*>(module.AddChildNode(NODE_KIND_PACKET, type));
  if (packet == nullptr) return nullptr;
  packet->SetName(name);
  packet->SetSampleRate(rate, ET_RATE_UNIT_PER_SECOND);
  packet->SetActive(TRUE);
  return packet;
}

HRESULT AddDataFedChannels(CQorNode& periodic, const std::basic_string<WCHAR>& recordFile) {
  CPacket* data = AddPacket(periodic, PACKET_TYPE_FILE, 100.0, QOR_TEXT("Data string"));
  if (data == nullptr) return E_OUTOFMEMORY;
  data->SetDataFormat(ET_DATA_TYPE_DOUBLE, nullptr, 0, ET_SENSOR_MODE_ANALOG, 1.0, 3.0, QOR_TEXT(""));
  if (FAILED(WriteText(*data, PARAMETER_DATA_STRING, kDataString))) return E_FAIL;
  // Buffers of 8 and 16 bytes: the first cuts the 16-byte record, the second takes it whole.
  const struct {
    uint16_t type;
    double rate;
    uint32_t length;
    const WCHAR* name;
  } kRecordChannels[] = {{PACKET_TYPE_FROM_FILE_FIRST, 50.0, 8, QOR_TEXT("Records-1")},
                         {PACKET_TYPE_FROM_FILE_LAST, 20.0, 16, QOR_TEXT("Records-2")}};
  for (const auto& channel : kRecordChannels) {
    CPacket* records = AddPacket(periodic, channel.type, channel.rate, channel.name);
    if (records == nullptr) return E_OUTOFMEMORY;
    records->SetDataLength(channel.length);
    if (FAILED(WriteText(*records, PARAMETER_FILE_NAME, recordFile.c_str()))) return E_FAIL;
  }
  return S_OK;
}

HRESULT AddTrafficModules(CQorNode& system) {
  CQorNode* can = system.AddChildNode(NODE_KIND_MODULE, MODULE_TYPE_TRAFFIC);
  CQorNode* flexRay = system.AddChildNode(NODE_KIND_MODULE, MODULE_TYPE_TRAFFIC_FLEXRAY);
  if (can == nullptr || flexRay == nullptr) return E_OUTOFMEMORY;
  can->SetName(QOR_TEXT("CAN traffic"));
  flexRay->SetName(QOR_TEXT("FlexRay traffic"));
  // Only the CAN module gets the switches; on the FlexRay module nothing is set but its name and
  // its packets.
  for (const WCHAR* name : kTrafficSwitches) {
    if (FAILED(WriteSwitch(*can, name))) return E_FAIL;
  }
  for (const TrafficChannel& channel : kCanChannels) {
    CPacket* packet = AddPacket(*can, PACKET_TYPE_TRAFFIC, 1000.0, channel.name);
    if (packet == nullptr) return E_OUTOFMEMORY;
    packet->SetBusFormat(channel.busFormat);
  }
  for (const TrafficChannel& channel : kFlexRayChannels) {
    CPacket* packet = AddPacket(*flexRay, 1, 1000.0, channel.name);
    if (packet == nullptr) return E_OUTOFMEMORY;
    packet->SetBusFormat(channel.busFormat);
  }
  return S_OK;
}

// The periodic-signal module of the detected system.
CQorNode* PeriodicModuleOf(CQorNode& system) {
  const uint16_t count = system.GetChildNodeCount();
  for (uint16_t i = 0; i < count; ++i) {
    auto* module = static_cast<CQorNode*>(system.GetChildNode(i));
    if (module != nullptr && module->GetTypeCode() == MODULE_TYPE_PERIODIC) return module;
  }
  return nullptr;
}

HRESULT ExtendDetectedSystem(const std::filesystem::path& folder) {
  // The rest works on child 0 alone, so a tree with no system or with several is refused instead
  // of being extended in part.
  if (g_configuration.GetChildNodeCount() != 1) return E_FAIL;
  auto* system = static_cast<CQorNode*>(g_configuration.GetChildNode(0));
  CQorNode* periodic = PeriodicModuleOf(*system);
  if (periodic == nullptr) return E_FAIL;
  HRESULT result = AddDataFedChannels(*periodic, CEveryKindConfiguration::Wide(CEveryKindConfiguration::RecordFilePath(folder)));
  if (SUCCEEDED(result)) result = AddTrafficModules(*system);
  return result;
}

}  // namespace

std::filesystem::path CEveryKindConfiguration::ConfigurationPath(const std::filesystem::path& folder) {
  return folder / "every-kind.json";
}

std::filesystem::path CEveryKindConfiguration::RecordFilePath(const std::filesystem::path& folder) {
  return folder / "records.bin";
}

std::basic_string<WCHAR> CEveryKindConfiguration::Wide(const std::filesystem::path& path) {
  // Copied unit by unit because WCHAR and char16_t can be distinct types; a character outside the
  // 16-bit range stays two units.
  const std::u16string text = path.u16string();
  return std::basic_string<WCHAR>(text.begin(), text.end());
}

HRESULT CEveryKindConfiguration::Write(const std::filesystem::path& folder) {
  const std::basic_string<WCHAR> path = Wide(ConfigurationPath(folder));
  if (!WriteFile(RecordFilePath(folder), RecordFileBytes()) ||
      !WriteFile(ConfigurationPath(folder), R"({"format": "RtQorConfiguration", "version": 1, "systems": []})")) {
    return E_FAIL;
  }
  // Drops whatever an earlier user left in the global tree, which could otherwise upset the count
  // of one system checked later.
  g_configuration.Clear();
  HRESULT result = DetectHardware(path.c_str(), 0);
  if (SUCCEEDED(result)) result = ExtendDetectedSystem(folder);
  if (SUCCEEDED(result)) result = g_configuration.Save(path.c_str());
  // Reached after a failed step as well, so a half-built tree is not left to the caller.
  g_configuration.Clear();
  return result;
}
