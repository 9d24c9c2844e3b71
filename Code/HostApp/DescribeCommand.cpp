/*
 * Turns a loaded configuration into DBC files and Wireshark profile files, in stages that each
 * rely on the one before. Run loads the tree, refuses it when a channel's rate would be refused,
 * and numbers the bus interfaces. Plan then settles each output path and throws on clashes without
 * touching the disk. WriteFiles follows the plan, filling every file before committing any, and
 * PrintWritten reports from the same plan once the commits have returned. The plan is the sole
 * link between deciding, writing and reporting, so a path rule belongs in Plan.
 */
#include "DescribeCommand.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "ChannelCatalog.h"
#include "DbcWriter.h"
#include "HostConfiguration.h"
#include "HostError.h"
#include "HostText.h"
#include "OutputFile.h"
#include "RateCheck.h"
#include "TrafficDescription.h"
#include "WiresharkProfileWriter.h"

namespace {

// Describing traffic that no acquisition could send would mislead, so one refused channel stops
// the whole command before an output is opened. The rates are judged at the tick rate of
// CTrafficDescription, the class that also supplies the described frames. The message gives the
// count, singular for 1 and plural from 2, then one indented line per refusal.
void CheckRates(const SConfigurationTree& tree, const CChannelCatalog& catalog) {
  const std::vector<std::string> refused = CRateCheck(catalog, CTrafficDescription::kTicksPerSecond).Refused();
  if (refused.empty()) return;
  std::string message = "describe: the plug-in refuses the sample rate of " + std::to_string(refused.size()) +
                        (refused.size() == 1 ? " channel" : " channels") + ", so no acquisition of " + tree.path +
                        " runs (qorhost show lists the rates):";
  for (const std::string& text : refused) message += "\n  " + text;
  throw CHostError(EExitCode::Usage, message);
}

// Compares the paths as text after making them absolute and folding "." and "..", so neither file
// has to exist yet. From the folder /work, "out/../a.dbc" and "a.dbc" both become /work/a.dbc and
// count as the same file.
bool SameFile(const std::string& a, const std::string& b) {
  const auto normal = [](const std::string& path) {
    return std::filesystem::absolute(std::filesystem::u8path(path)).lexically_normal();
  };
  return normal(a) == normal(b);
}

// The profile's folder, made when it is missing (never behind another user's link in a shared folder).
void RequireProfileFolder(const std::string& folder) {
  const std::string shown = CHostText::Escaped(folder);
  CFileReplacement maker;
  const HRESULT made = maker.MakeFolder(CHostText::FromUtf8(folder).c_str());
  if (SUCCEEDED(made)) return;
  const std::string reason = CHostText::Escaped(CHostText::ToUtf8(maker.GetLastMessage()));
  // The exit code depends on this exact wording of the maker's message: if the text changes there,
  // the case falls through to the general Failure below. A path that is taken by something other
  // than a folder is a wrong argument, hence Usage.
  if (reason == "it is no folder") {
    throw CHostError(EExitCode::Usage, "--wireshark " + shown + ": is no folder (the profile is a folder of files)");
  }
  if (made == QOR_E_LINK_REFUSED) throw CHostError(EExitCode::Usage, "--wireshark " + shown + ": not written: " + reason);
  throw CHostError(EExitCode::Failure, "--wireshark " + shown + ": cannot create the profile's folder: " + reason);
}

// The files being written, committed together at the end.
class COutputs {
 public:
  // The vector holds pointers, so the reference returned here stays valid when later calls make
  // the vector grow.
  COutputFile& Add(const std::string& path) {
    m_files.push_back(std::make_unique<COutputFile>(path, ERecordEnd::WholeFile));
    return *m_files.back();
  }
  // Call this after the last file has been filled. If an exception ends the work earlier, the
  // COutputFile objects are destroyed without having been committed.
  void CommitAll() {
    for (const std::unique_ptr<COutputFile>& file : m_files) file->Commit();
  }

 private:
  std::vector<std::unique_ptr<COutputFile>> m_files;
};

// Two outputs at one file would replace each other: refused before anything is written.
void RefuseSharedFiles(const std::vector<std::string>& paths) {
  // Each pair is compared once, as b starts after a. Standard output is left out because "-" is no
  // file name here: SameFile would turn it into a file called "-" in the current folder.
  for (std::size_t a = 0; a < paths.size(); ++a) {
    for (std::size_t b = a + 1; b < paths.size(); ++b) {
      if (paths[a] != COutputFile::kStandardOutput && SameFile(paths[a], paths[b])) {
        throw CHostError(EExitCode::Usage, "describe: two of its outputs would be the one file " + CHostText::Escaped(paths[b]));
      }
    }
  }
}

// Both the folder and the result are UTF-8, like the other paths in the plan. The path operator
// adds a separator where one is needed, so "prof" and "prof/" lead to the same file.
std::string ProfileFilePath(const std::string& folder, const char* file) {
  return (std::filesystem::u8path(folder) / file).u8string();
}

std::string Shown(const std::string& path) {
  return path == COutputFile::kStandardOutput ? "standard output" : CHostText::Escaped(path);
}

}  // namespace

CDescribeCommand::CDescribeCommand(const SHostOptions& options, std::ostream& messages)
    : m_options(options), m_messages(messages) {}

// Works on the last path component and its last extension, so the folder and earlier dots survive:
// "out/my.run.dbc" with "can1" gives "out/my.run.can1.dbc". A name without an extension simply
// gets the suffix: "traffic" gives "traffic.can1".
std::string CDescribeCommand::InterfacePath(const std::string& dbcPath, const std::string& interfaceName) {
  const std::filesystem::path path = std::filesystem::u8path(dbcPath);
  std::filesystem::path sibling = path;
  sibling.replace_filename(path.stem().u8string() + "." + interfaceName + path.extension().u8string());
  return sibling.u8string();
}

// The order matters: everything that can refuse the configuration or the options comes before
// WriteFiles, and the success messages come last, so a throw on the way prints none of them. The
// interfaces are worked out even when just a Wireshark profile is asked for.
void CDescribeCommand::Run() {
  const SConfigurationTree tree = CHostConfiguration::Load(m_options.configuration);
  const CChannelCatalog catalog(tree);
  CheckRates(tree, catalog);
  const CBusInterfaces interfaces(catalog, m_options.candumpNames);
  const CTrafficDescription description(tree);
  const SPlan plan = Plan(description, catalog, interfaces);
  WriteFiles(description, plan);
  PrintWritten(description, plan);
}

CDescribeCommand::SPlan CDescribeCommand::Plan(const CTrafficDescription& description, const CChannelCatalog& catalog,
                                               const CBusInterfaces& interfaces) const {
  SPlan plan;
  if (!m_options.dbcPath.empty()) {
    // A configuration without a CAN-family channel still gets its (empty) DBC.
    if (interfaces.List().empty()) {
      // The defaults mark this entry as having no interface: channel stays npos and the name stays
      // empty, which PrintWritten tests before it looks up messages.
      SDbcFile empty;
      empty.path = m_options.dbcPath;
      plan.dbcs.push_back(empty);
    }
    for (const SBusInterface& busInterface : interfaces.List()) {
      SDbcFile dbc;
      // The list is still empty on the first pass, so the first interface takes the path as given
      // and each later one a derived path. With "t.dbc" and can0, can1, can2 the files are t.dbc,
      // t.can1.dbc and t.can2.dbc.
      dbc.path = plan.dbcs.empty() ? m_options.dbcPath : InterfacePath(m_options.dbcPath, busInterface.name);
      // Two numberings meet here: this index is a position in the description's channels, found by
      // channel identifier, while channelIndex below is a position in the catalog. They must not
      // be swapped.
      dbc.channel = description.IndexOf(busInterface.channelId);
      dbc.busChannel = busInterface.busChannel;
      dbc.interfaceName = busInterface.name;
      dbc.which = CBusInterfaces::Which(busInterface);
      dbc.layout = CBusInterfaces::LayoutName(catalog.Channels()[busInterface.channelIndex]);
      plan.dbcs.push_back(dbc);
    }
  }
  if (plan.dbcs.size() > 1 && m_options.dbcPath == COutputFile::kStandardOutput) {
    throw CHostError(EExitCode::Usage, "--dbc -: the configuration's CAN and CAN FD channels have " +
                                           std::to_string(plan.dbcs.size()) +
                                           " bus interfaces, a DBC each, which standard output cannot hold (give a "
                                           "file name)");
  }
  // Starts at 1 because these are the derived paths, which the user never typed. With --dbc a.dbc
  // and a configuration named a.can1.dbc, the second DBC would replace the configuration, so the
  // message names the interface and the resulting path.
  for (std::size_t i = 1; i < plan.dbcs.size(); ++i) {
    if (SameFile(plan.dbcs[i].path, m_options.configuration)) {
      throw CHostError(EExitCode::Usage, "--dbc " + CHostText::Escaped(m_options.dbcPath) + ": the DBC of " +
                                             plan.dbcs[i].interfaceName + " would be " +
                                             CHostText::Escaped(plan.dbcs[i].path) + ", the configuration itself");
    }
  }
  if (!m_options.wiresharkPath.empty()) {
    for (const char* file : CWiresharkProfileWriter::kFiles) {
      plan.profileFiles.push_back(ProfileFilePath(m_options.wiresharkPath, file));
    }
  }
  // The profile's files and the DBCs go into one list so that clashes between the two kinds are
  // found too, such as a --dbc path that names a file inside the profile folder.
  std::vector<std::string> paths = plan.profileFiles;
  for (const SDbcFile& dbc : plan.dbcs) paths.push_back(dbc.path);
  RefuseSharedFiles(paths);
  return plan;
}

void CDescribeCommand::WriteFiles(const CTrafficDescription& description, const SPlan& plan) const {
  COutputs outputs;
  for (const SDbcFile& dbc : plan.dbcs) {
    // The writer is a temporary that fills the stream at once; the output itself stays open in
    // outputs until the commit. For the entry without an interface it receives npos and empty
    // names.
    CDbcWriter(description, dbc.channel, dbc.busChannel, dbc.interfaceName, dbc.which).Write(outputs.Add(dbc.path).Stream());
  }
  if (!plan.profileFiles.empty()) {
    RequireProfileFolder(m_options.wiresharkPath);
    const CWiresharkProfileWriter profile(description);
    // The index pairs each path with its entry in kFiles, which holds because Plan added the paths
    // by walking kFiles in order. Sorting or filtering profileFiles would put contents into the
    // wrong files.
    for (std::size_t i = 0; i < plan.profileFiles.size(); ++i) {
      profile.Write(CWiresharkProfileWriter::kFiles[i], outputs.Add(plan.profileFiles[i]).Stream());
    }
  }
  outputs.CommitAll();
}

void CDescribeCommand::PrintWritten(const CTrafficDescription& description, const SPlan& plan) const {
  if (description.Channels().empty()) {
    m_messages << "No active traffic channel in " << description.ConfigurationPath()
               << ": the description holds no frame\n";
  }
  for (const SDbcFile& dbc : plan.dbcs) {
    // An empty name means the placeholder for a configuration without a CAN-family channel. It has
    // to be handled first, because its channel is npos and must not reach MessagesOf.
    if (dbc.interfaceName.empty()) {
      m_messages << "Wrote the DBC (no active CAN or CAN FD channel: 0 messages) to " << Shown(dbc.path) << "\n";
      continue;
    }
    m_messages << "Wrote the DBC of " << dbc.interfaceName << " (" << dbc.which << ", " << dbc.layout << ": "
               << description.MessagesOf(dbc.channel, dbc.busChannel).size() << " messages) to " << Shown(dbc.path)
               << "\n";
  }
  if (!plan.profileFiles.empty()) {
    // This second writer produces no files; it is built to count the frame identifiers per bus for
    // the message.
    const CWiresharkProfileWriter profile(description);
    m_messages << "Wrote the Wireshark profile (" << profile.Pdus(TRAFFIC_BUS_CAN).size() << " CAN and "
               << profile.Pdus(TRAFFIC_BUS_FLEXRAY).size() << " FlexRay frame identifiers) to "
               << CHostText::Escaped(m_options.wiresharkPath) << "\n";
  }
}
