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

void CheckRates(const SConfigurationTree& tree) {
  const CChannelCatalog catalog(tree);
  const std::vector<std::string> refused = CRateCheck(catalog, CTrafficDescription::kTicksPerSecond).Refused();
  if (refused.empty()) return;
  std::string message = "describe: the plug-in refuses the sample rate of " + std::to_string(refused.size()) +
                        (refused.size() == 1 ? " channel" : " channels") + ", so no acquisition of " + tree.path +
                        " runs (qorhost show lists the rates):";
  for (const std::string& text : refused) message += "\n  " + text;
  throw CHostError(EExitCode::Usage, message);
}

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
  if (reason == "it is no folder") {
    throw CHostError(EExitCode::Usage, "--wireshark " + shown + ": is no folder (the profile is a folder of files)");
  }
  if (made == QOR_E_LINK_REFUSED) throw CHostError(EExitCode::Usage, "--wireshark " + shown + ": not written: " + reason);
  throw CHostError(EExitCode::Failure, "--wireshark " + shown + ": cannot create the profile's folder: " + reason);
}

// The files being written, committed together at the end.
class COutputs {
 public:
  COutputFile& Add(const std::string& path) {
    m_files.push_back(std::make_unique<COutputFile>(path, ERecordEnd::WholeFile));
    return *m_files.back();
  }
  void CommitAll() {
    for (const std::unique_ptr<COutputFile>& file : m_files) file->Commit();
  }

 private:
  std::vector<std::unique_ptr<COutputFile>> m_files;
};

// Two outputs at one file would replace each other: refused before anything is written.
void RefuseSharedFiles(const std::vector<std::string>& paths) {
  for (std::size_t a = 0; a < paths.size(); ++a) {
    for (std::size_t b = a + 1; b < paths.size(); ++b) {
      if (paths[a] != COutputFile::kStandardOutput && SameFile(paths[a], paths[b])) {
        throw CHostError(EExitCode::Usage, "describe: two of its outputs would be the one file " + CHostText::Escaped(paths[b]));
      }
    }
  }
}

std::string ProfileFilePath(const std::string& folder, const char* file) {
  return (std::filesystem::u8path(folder) / file).u8string();
}

std::size_t MessageCount(const CTrafficDescription& description, TrafficFrameBus bus, uint8_t busChannel) {
  return description.Messages(bus, busChannel).size();
}

}  // namespace

CDescribeCommand::CDescribeCommand(const SHostOptions& options, std::ostream& messages)
    : m_options(options), m_messages(messages) {}

std::string CDescribeCommand::BusChannel1Path(const std::string& dbcPath) {
  const std::filesystem::path path = std::filesystem::u8path(dbcPath);
  std::filesystem::path sibling = path;
  sibling.replace_filename(path.stem().u8string() + ".bus1" + path.extension().u8string());
  return sibling.u8string();
}

void CDescribeCommand::Run() {
  const SConfigurationTree tree = CHostConfiguration::Load(m_options.configuration);
  CheckRates(tree);
  const CTrafficDescription description(tree);
  const SPlan plan = Plan(description);
  WriteFiles(description, plan);
  PrintWritten(description, plan);
}

CDescribeCommand::SPlan CDescribeCommand::Plan(const CTrafficDescription& description) const {
  SPlan plan;
  plan.dbc = m_options.dbcPath;
  const bool busChannel1 = MessageCount(description, TRAFFIC_BUS_CAN, 1) != 0;
  if (!plan.dbc.empty() && busChannel1) plan.dbcBusChannel1 = BusChannel1Path(plan.dbc);
  if (!plan.dbcBusChannel1.empty() && SameFile(plan.dbcBusChannel1, m_options.configuration)) {
    throw CHostError(EExitCode::Usage, "--dbc " + CHostText::Escaped(plan.dbc) + ": the DBC of bus channel 1 would be " +
                                           CHostText::Escaped(plan.dbcBusChannel1) + ", the configuration itself");
  }
  if (busChannel1 && plan.dbc == COutputFile::kStandardOutput) {
    throw CHostError(EExitCode::Usage,
                     "--dbc -: a two-channel layout needs a second DBC for bus channel 1, which standard output "
                     "cannot hold (give a file name)");
  }
  if (!m_options.wiresharkPath.empty()) {
    for (const char* file : CWiresharkProfileWriter::kFiles) {
      plan.profileFiles.push_back(ProfileFilePath(m_options.wiresharkPath, file));
    }
  }
  std::vector<std::string> paths = plan.profileFiles;
  if (!plan.dbc.empty()) paths.push_back(plan.dbc);
  if (!plan.dbcBusChannel1.empty()) paths.push_back(plan.dbcBusChannel1);
  RefuseSharedFiles(paths);
  return plan;
}

void CDescribeCommand::WriteFiles(const CTrafficDescription& description, const SPlan& plan) const {
  COutputs outputs;
  if (!plan.dbc.empty()) CDbcWriter(description, 0).Write(outputs.Add(plan.dbc).Stream());
  if (!plan.dbcBusChannel1.empty()) CDbcWriter(description, 1).Write(outputs.Add(plan.dbcBusChannel1).Stream());
  if (!plan.profileFiles.empty()) {
    RequireProfileFolder(m_options.wiresharkPath);
    const CWiresharkProfileWriter profile(description);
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
  if (!plan.dbc.empty()) {
    m_messages << "Wrote the DBC of CAN bus channel 0 (" << MessageCount(description, TRAFFIC_BUS_CAN, 0)
               << " messages) to " << (plan.dbc == COutputFile::kStandardOutput ? "standard output" : CHostText::Escaped(plan.dbc)) << "\n";
  }
  if (!plan.dbcBusChannel1.empty()) {
    m_messages << "Wrote the DBC of CAN bus channel 1 (" << MessageCount(description, TRAFFIC_BUS_CAN, 1)
               << " messages) to " << CHostText::Escaped(plan.dbcBusChannel1) << "\n";
  }
  if (!plan.profileFiles.empty()) {
    const CWiresharkProfileWriter profile(description);
    m_messages << "Wrote the Wireshark profile (" << profile.Pdus(TRAFFIC_BUS_CAN).size() << " CAN and "
               << profile.Pdus(TRAFFIC_BUS_FLEXRAY).size() << " FlexRay frame identifiers) to "
               << CHostText::Escaped(m_options.wiresharkPath) << "\n";
  }
}
