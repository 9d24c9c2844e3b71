/*
 * Reads a configuration file through the host library and copies what it finds into a tree of
 * plain structures, so callers never hold a library node. Both loads go through LoadInto, which
 * checks the path and turns a failed load into a CHostError, and then TreeOf, which walks the
 * nodes recursively; LoadForStep measures a save between the two. The library creates its nodes
 * through the reader classes' overrides. The path checks return silently when all is well and
 * throw otherwise, and they run before the library touches the file, so that the user gets the
 * more precise message.
 */
#include "HostConfiguration.h"

#include <filesystem>
#include <memory>

#include "HostError.h"
#include "HostText.h"
#include "ResultCode.h"
#include "RtQorApi/FileReplacement.h"
#include "RtQorApi/RtQorApi.h"

namespace {

// Load gets this to select the driver's systems, and DriverId hands out the same text; both must
// stay one value.
constexpr const char* kDriverId = "44454D4F-0001-151A-4445-4D4F2D514F52";

// The host library offers no list of a node's parameter names, so qorhost asks for the ones the demo
// driver stores. A parameter under any other name is not shown.
constexpr const char* kParameterNames[] = {
    "startValue",   "increment",    "endValue",        "amplitude",      "tickCountLow",
    "tickCountHigh", "dataString",  "fileName",        "errorFrames",    "remoteFrames",
    "dataFrames",   "statusFrames", "statisticFrames", "transmitFrames",
};

// Plain host-library nodes: a reader needs the properties only, not the plug-in's behaviour.
class CReaderPacket : public CQorPacket {};

// Modules can nest: whatever is not a packet becomes another module, so the depth of the tree is
// not limited here.
class CReaderModule : public CQorModule {
 public:
  CQorNode* CreateChildNode(uint16_t nodeKind, uint16_t) override {
    if (nodeKind == ET_NODE_KIND_PACKET) return new CReaderPacket;
    return new CReaderModule;
  }
};

// Makes the same choice as CReaderModule one level higher, so packets may also hang directly under
// a system.
class CReaderSystem : public CQorSystem {
 public:
  CQorNode* CreateChildNode(uint16_t nodeKind, uint16_t) override {
    if (nodeKind == ET_NODE_KIND_PACKET) return new CReaderPacket;
    return new CReaderModule;
  }
};

class CReaderConfiguration : public CQorConfiguration {
 public:
  // Both arguments are ignored: every system is read with the same class, whatever its type.
  CQorNode* CreateSystem(uint16_t, uint16_t) override { return new CReaderSystem; }
};

// The type of a stored parameter is not known beforehand, so the library is asked for a Boolean,
// then a number, then a text, and the first success decides. The wanted type goes in through vt,
// which is set again before each attempt. When all three fail the result is false and parameter
// holds only its name; ReadNode then leaves it out.
bool ReadParameter(const CQorNode& node, const char* name, SParameter& parameter) {
  const CHostText::String wideName = CHostText::FromUtf8(name);
  parameter.name = name;
  VARIANT value{};
  value.vt = VT_BOOL;
  if (SUCCEEDED(node.ReadParameter(wideName.c_str(), &value))) {
    parameter.kind = SParameter::EKind::Boolean;
    // VARIANT_TRUE is -1, not 1, hence the comparison with the constant.
    parameter.boolean = value.boolVal == VARIANT_TRUE;
    return true;
  }
  value.vt = VT_R8;
  if (SUCCEEDED(node.ReadParameter(wideName.c_str(), &value))) {
    parameter.kind = SParameter::EKind::Number;
    parameter.number = value.dblVal;
    return true;
  }
  value.vt = VT_BSTR;
  if (SUCCEEDED(node.ReadParameter(wideName.c_str(), &value))) {
    // The string now belongs to this function. The pointer releases it with the library's own
    // function, even if the conversion throws.
    const std::unique_ptr<WCHAR, void (*)(WCHAR*)> text(value.bstrVal, &CStringTool::FreeString);
    parameter.kind = SParameter::EKind::Text;
    parameter.text = CHostText::ToUtf8(text.get());
    return true;
  }
  return false;
}

// The caller must have seen IsChannel succeed, since the cast to CPacket is not checked.
void ReadChannel(const CPacket& packet, SNodeInfo& info) {
  info.isChannel = true;
  SDataFormat& format = info.dataFormat;
  format.dataType = packet.GetDataType();
  uint8_t noValue[8];
  const uint16_t count = packet.GetNoValue(noValue, sizeof noValue);
  // The returned count is limited to the buffer before it is used as a length: 4 copies 4 bytes,
  // 12 would copy 8.
  format.noValue.assign(noValue, noValue + (count < sizeof noValue ? count : sizeof noValue));
  format.sensorMode = packet.GetSensorMode();
  format.minimum = packet.GetMinimum();
  format.maximum = packet.GetMaximum();
  format.unit = CHostText::ToUtf8(packet.GetUnit());
  info.dataDirection = packet.GetDataDirection();
  info.busFormat = packet.GetBusFormat();
  info.dataLength = packet.GetDataLength();
}

// Inactive and invalid nodes are read like the others; the flags tell them apart. A node that is
// not a Qor node keeps the default sample rate and has no parameters.
SNodeInfo ReadNode(const CNode& node) {
  SNodeInfo info;
  info.id = node.GetId();
  info.nodeKind = node.GetNodeKind();
  info.typeCode = node.GetTypeCode();
  info.name = CHostText::ToUtf8(node.GetName(), node.GetNameLength());
  info.active = node.IsActive() != FALSE;
  info.valid = node.IsValid() != FALSE;
  info.validAndActive = node.IsValidAndActive() != FALSE;
  // This test is what makes the unchecked downcast below valid; the one for IsChannel does the
  // same for CPacket.
  if (node.IsQorNode()) {
    const CQorNode& qorNode = static_cast<const CQorNode&>(node);
    info.sampleRate = qorNode.GetSampleRate();
    for (const char* name : kParameterNames) {
      SParameter parameter;
      if (ReadParameter(qorNode, name, parameter)) info.parameters.push_back(parameter);
    }
  }
  if (node.IsChannel()) ReadChannel(static_cast<const CPacket&>(node), info);
  const uint16_t count = node.GetChildNodeCount();
  for (uint16_t i = 0; i < count; ++i) {
    // A null child is skipped, so an index into children need not be the library's index.
    if (const CNode* child = node.GetChildNode(i)) info.children.push_back(ReadNode(*child));
  }
  return info;
}

void LoadInto(CQorConfiguration& configuration, const std::string& path) {
  CHostConfiguration::RequireFile(path);
  const CHostText::String widePath = CHostText::FromUtf8(path);
  const CHostText::String driver = CHostText::FromUtf8(kDriverId);
  // On failure the message is taken from this same configuration object, so it must be read before
  // the object goes away.
  const HRESULT loaded = configuration.Load(widePath.c_str(), driver.c_str());
  if (FAILED(loaded)) {
    throw CHostError(EExitCode::Failure, "loading the configuration failed with " + CResultCode::Format(loaded) + ": " +
                                             CHostText::Escaped(CHostText::ToUtf8(configuration.GetLastMessage())));
  }
}

SConfigurationTree TreeOf(const CQorConfiguration& configuration, const std::string& path) {
  SConfigurationTree tree;
  tree.path = path;
  const uint16_t count = configuration.GetChildNodeCount();
  for (uint16_t i = 0; i < count; ++i) {
    if (const CNode* system = configuration.GetChildNode(i)) tree.systems.push_back(ReadNode(*system));
  }
  return tree;
}

}  // namespace

SConfigurationTree CHostConfiguration::Load(const std::string& path) {
  CReaderConfiguration configuration;
  LoadInto(configuration, path);
  // The tree is complete before the local configuration and its nodes are destroyed.
  return TreeOf(configuration, path);
}

SConfigurationTree CHostConfiguration::LoadForStep(const std::string& path, const std::string& step) {
  CReaderConfiguration configuration;
  LoadInto(configuration, path);
  uint64_t bytes = 0;
  // Needs the loaded tree, so it comes after LoadInto. Only the result counts; the measured size
  // is not used.
  const HRESULT measured = configuration.MeasureSave(&bytes);
  // Somebody's file at the lock's name: the step would run and then find its save refused.
  if (measured == QOR_E_NOT_A_LOCK) {
    throw CHostError(EExitCode::Usage, CHostText::Escaped(CHostText::ToUtf8(configuration.GetLastMessage())) + "; " +
                                           step + " is not run, as its save would be refused; nothing was written");
  }
  // The other failures end with the failure exit code, while the lock case above ends with the
  // usage code; that is why it is tested first.
  if (FAILED(measured)) {
    throw CHostError(EExitCode::Failure, step + " is not run, as its save would be refused: " +
                                             CHostText::Escaped(CHostText::ToUtf8(configuration.GetLastMessage())) +
                                             "; the file is left as it is");
  }
  return TreeOf(configuration, path);
}

void CHostConfiguration::CreateEmpty(const std::string& path) {
  std::error_code error;
  // With an error_code exists does not throw; it gives false when the look itself fails, and the
  // folder check and the save that follow have to report the cause.
  if (std::filesystem::exists(std::filesystem::u8path(path), error)) {
    throw CHostError(EExitCode::Failure,
                     CHostText::Escaped(path) + ": exists already; qorhost new does not overwrite a configuration");
  }
  RequireFolder(path);
  // The library's own class is enough here: an empty configuration has no child nodes to create.
  CQorConfiguration configuration;
  const CHostText::String widePath = CHostText::FromUtf8(path);
  const HRESULT saved = configuration.Save(widePath.c_str());
  if (FAILED(saved)) {
    throw CHostError(EExitCode::Failure, "saving the configuration failed with " + CResultCode::Format(saved) + ": " +
                                             CHostText::Escaped(CHostText::ToUtf8(configuration.GetLastMessage())));
  }
}

void CHostConfiguration::RequireFolder(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::u8path(path).parent_path();
  // A bare name such as "run.cfg" has no parent part and means the current folder, which needs no
  // check.
  if (folder.empty()) return;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(folder, error);
  // Tested before error, because status may set error for a missing folder as well, and the user
  // would then get the system's text. For "notes/run.cfg" with notes being a file, status succeeds
  // and the last test refuses it.
  if (status.type() == std::filesystem::file_type::not_found) {
    throw CHostError(EExitCode::Failure, CHostText::Escaped(path) + ": the folder " + CHostText::Escaped(folder.u8string()) + " does not exist");
  }
  if (error) throw CHostError(EExitCode::Failure, CHostText::Escaped(path) + ": the folder " + CHostText::Escaped(folder.u8string()) + ": " + error.message());
  if (status.type() != std::filesystem::file_type::directory) {
    throw CHostError(EExitCode::Failure, CHostText::Escaped(path) + ": " + CHostText::Escaped(folder.u8string()) + " is not a folder");
  }
}

void CHostConfiguration::RequireFile(const std::string& path) {
  RequireFolder(path);
  // Only a file that is really missing is one for qorhost new: a loop of links, a folder this user
  // may not enter and the like get the system's reason.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(std::filesystem::u8path(path), error);
  // As in RequireFolder, not_found comes before error, so that a missing file gets the advice to
  // create one.
  if (status.type() == std::filesystem::file_type::not_found) {
    throw CHostError(EExitCode::Failure,
                     CHostText::Escaped(path) + ": there is no such configuration file; create one with: qorhost new " + CHostText::Escaped(path));
  }
  if (error) throw CHostError(EExitCode::Failure, CHostText::Escaped(path) + ": cannot be read: " + error.message());
}

void CHostConfiguration::RequireWritable(const std::string& path, const std::string& command, const std::string& step) {
  const CHostText::String widePath = CHostText::FromUtf8(path);
  // Opens a parenthesis that each message below closes in its own way. With command "init" and
  // step "InitHardware" the first reads: is read-only, and qorhost init saves the configuration
  // (its InitHardware step does); make the file writable.
  const std::string saves = ", and qorhost " + command + " saves the configuration (its " + step + " step does";
  if (CQorConfiguration::IsReadOnly(widePath.c_str()) != FALSE) {
    throw CHostError(EExitCode::Usage,
                     CHostText::Escaped(path) + " is read-only" + saves + "); make the file writable, or run the command on a writable copy");
  }
  // A save writes a new file beside the old one and renames it over it.
  if (CQorConfiguration::IsFolderReadOnly(widePath.c_str()) != FALSE) {
    // The parent of a bare file name is empty, so the message shows "." instead.
    const std::string folder = std::filesystem::u8path(path).parent_path().u8string();
    throw CHostError(EExitCode::Usage, CHostText::Escaped(path) + ": its folder " + CHostText::Escaped(folder.empty() ? std::string(".") : folder) +
                                           " may not be written" + saves +
                                           ", by writing a new file there); make the folder writable, or run the command on a "
                                           "copy in a writable folder");
  }
}

const char* CHostConfiguration::DriverId() { return kDriverId; }

std::string CHostConfiguration::LastLibraryMessage() {
  // The message is kept for the process, not for an object, so it can be asked for after a step
  // whose configuration is out of reach, as CHardwareStep::Run does. It comes as a copy to be
  // freed here, and null becomes an empty string.
  const std::unique_ptr<WCHAR, void (*)(WCHAR*)> text(CQorConfiguration::CopyLastProcessMessage(),
                                                      &CStringTool::FreeString);
  return text != nullptr ? CHostText::Escaped(CHostText::ToUtf8(text.get())) : std::string();
}
