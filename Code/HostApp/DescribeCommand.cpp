#include "DescribeCommand.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "ChannelCatalog.h"
#include "DbcWriter.h"
#include "HostConfiguration.h"
#include "HostError.h"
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

// The profile's folder, made when it is missing.
void RequireProfileFolder(const std::string& folder) {
  const std::filesystem::path path = std::filesystem::u8path(folder);
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return;
  if (std::filesystem::exists(path, error)) {
    throw CHostError(EExitCode::Usage, "--wireshark " + folder + ": is no folder (the profile is a folder of files)");
  }
  std::filesystem::create_directories(path, error);
  if (error) {
    throw CHostError(EExitCode::Failure, "--wireshark " + folder + ": cannot create the profile's folder: " + error.message());
  }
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
  const bool busChannel1 = MessageCount(description, TRAFFIC_BUS_CAN, 1) != 0;
  const std::string dbc1 = m_options.dbcPath.empty() ? std::string() : BusChannel1Path(m_options.dbcPath);
  if (busChannel1 && SameFile(dbc1, m_options.configuration)) {
    throw CHostError(EExitCode::Usage, "--dbc " + m_options.dbcPath + ": the DBC of bus channel 1 would be " + dbc1 +
                                           ", the configuration itself");
  }
  if (busChannel1 && m_options.dbcPath == COutputFile::kStandardOutput) {
    throw CHostError(EExitCode::Usage,
                     "--dbc -: a two-channel layout needs a second DBC for bus channel 1, which standard output "
                     "cannot hold (give a file name)");
  }
  COutputs outputs;
  if (!m_options.dbcPath.empty()) {
    CDbcWriter(description, 0).Write(outputs.Add(m_options.dbcPath).Stream());
    if (busChannel1) CDbcWriter(description, 1).Write(outputs.Add(dbc1).Stream());
  }
  const CWiresharkProfileWriter profile(description);
  if (!m_options.wiresharkPath.empty()) {
    RequireProfileFolder(m_options.wiresharkPath);
    for (const char* file : CWiresharkProfileWriter::kFiles) {
      const std::string path = (std::filesystem::u8path(m_options.wiresharkPath) / file).u8string();
      profile.Write(file, outputs.Add(path).Stream());
    }
  }
  outputs.CommitAll();

  const std::size_t channels = description.Channels().size();
  std::ostream& out = m_messages;
  if (channels == 0) out << "No active traffic channel in " << tree.path << ": the description holds no frame\n";
  if (!m_options.dbcPath.empty()) {
    out << "Wrote the DBC of CAN bus channel 0 (" << MessageCount(description, TRAFFIC_BUS_CAN, 0) << " messages) to "
        << (m_options.dbcPath == COutputFile::kStandardOutput ? "standard output" : m_options.dbcPath) << "\n";
    if (busChannel1) {
      out << "Wrote the DBC of CAN bus channel 1 (" << MessageCount(description, TRAFFIC_BUS_CAN, 1) << " messages) to "
          << dbc1 << "\n";
    }
  }
  if (!m_options.wiresharkPath.empty()) {
    out << "Wrote the Wireshark profile (" << profile.Pdus(TRAFFIC_BUS_CAN).size() << " CAN and "
        << profile.Pdus(TRAFFIC_BUS_FLEXRAY).size() << " FlexRay frame identifiers) to " << m_options.wiresharkPath
        << "\n";
  }
}
