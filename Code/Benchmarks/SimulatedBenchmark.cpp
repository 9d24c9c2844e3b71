// qorhost acquire --simulated against a lean writer of the same bytes: how much of a simulated run to
// files is more than the acquisition without files plus the least that writing those bytes costs,
// how fast samples pass without files, and whether memory grows with the run's length. One figure
// per run of the program, so that each process's peak memory is its own:
//
//   VarnexSimulatedBenchmark MODE SECONDS
//
// MODE:
// - csv:             qorhost acquire --simulated of the default demo system to CSV, as the user runs it
// - nofile:          the same acquisition without output files: plug-in, queue and writer thread
// - csv-lean:        the same run's samples recorded in memory first (untimed), then written by the
//                    benchmark's lean CSV writer (CLeanCsvWriter, timed); its file is compared byte
//                    for byte with the one qorhost wrote of the same run
// - traffic:         one CAN FD two-channel channel at 10,000 periods a second to pcapng and candump
// - traffic-nofile:  the same without files
// - traffic-lean:    its records written by the lean candump and pcapng writer (CLeanTrafficWriter),
//                    both files compared byte for byte with qorhost's
// - nofile-dense:    ten sawtooth channels at 100,000 samples a second each without files, so that a
//                    tick carries 1,000 samples instead of the default system's 1.45
// - systems-N:       N copies of the default demo system (N = 1, 2, 4, ...) in one configuration,
//                    without files: each system's timer ticks on a thread of its own, side by side
// Printed: samples (records), wall and CPU seconds, samples per wall second, the simulated time
// against the wall time, and the process's peak resident memory. The ratio of a run to files against
// its run without files plus the lean writer is taken by scripts/bench.sh over rounds of these.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AcquisitionSummary.h"
#include "CandumpWriter.h"
#include "ChannelCatalog.h"
#include "CommandLine.h"
#include "CsvWriter.h"
#include "HostCommands.h"
#include "HostConfiguration.h"
#include "ModuleDriver.h"
#include "OutputFile.h"
#include "PcapngWriter.h"
#include "RtQorApi/QorNode.h"
#include "RtQorApi/SimulatedClock.h"
#include "RtQorApi/TimerProgress.h"
#include "SampleCollector.h"
#include "SampleDrain.h"
#include "SampleQueue.h"
#include "SampleRecording.h"
#include "LeanCsvWriter.h"
#include "LeanTrafficWriter.h"
#include "nlohmann/json.hpp"

namespace {

constexpr int64_t kStart = 1000000000;
constexpr double kTicksPerSecond = 10000000.0;

// 100,000 samples a second make 10,000 periods a second (one period per ten samples of the rate).
constexpr const char* kTrafficConfiguration = R"({
  "format": "RtQorConfiguration", "version": 1,
  "systems": [
    {
      "driver": "44454D4F-0001-151A-4445-4D4F2D514F52", "kind": 16, "type": 1, "id": 1, "name": "Bus traffic",
      "children": [
        { "kind": 33, "type": 3, "id": 2, "name": "CAN FD",
          "parameters": { "errorFrames": true, "remoteFrames": true, "dataFrames": true, "statusFrames": true,
                          "statisticFrames": true, "transmitFrames": true },
          "children": [ { "kind": 48, "type": 7, "id": 3, "name": "CAN FD dual", "sampleRate": 100000.0,
                          "busFormat": 265 } ] }
      ]
    }
  ]
})";

struct SMeasure {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  std::clock_t cpu = std::clock();
  double WallSeconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(); }
  double CpuSeconds() const { return static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC; }
};

double PeakMegabytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void Print(const char* mode, double seconds, uint64_t samples, const SMeasure& measure) {
  const double wall = measure.WallSeconds();
  const double cpu = measure.CpuSeconds();
  std::printf("%-14s %8.0f s simulated  %10llu samples  wall %7.2f s  cpu %7.2f s  %6.1f M samples/s  %8.0fx real time"
              "  %5.1f ns/sample  peak %6.1f MB\n",
              mode, seconds, static_cast<unsigned long long>(samples), wall, cpu, static_cast<double>(samples) / wall / 1e6,
              seconds / wall, wall * 1e9 / static_cast<double>(samples), PeakMegabytes());
}

// A simulated acquisition of the configuration with the recording as its only writer: the same
// classes and drive as qorhost's, without its output files.
uint64_t Record(const SHostOptions& options, const CChannelCatalog& catalog, CSampleRecording& recording) {
  if (FAILED(CSimulatedClock::Enable(kStart))) throw std::runtime_error("simulated time refused");
  CSampleQueue queue(1u << 16, catalog.LargestSample());
  CSampleCollector collector(catalog, queue, true);
  CAcquisitionSummary summary(catalog);
  CSampleDrain drain(queue, catalog, summary, {&recording}, kTicksPerSecond);
  // In time order, as qorhost's writer thread hands the samples on.
  drain.MergeInTimeOrder([]() -> int64_t {
    QOR_TIMESTAMP passed = 0;
    return CTimerProgress::GetPassedTime(&passed) ? passed : INT64_MAX;
  });
  {
    CModuleDriver driver(CHostCommands::ModulePath(options));
    CHostCommands::RunStep(driver, EHardwareStep::Init, options.configuration);
    drain.Start();
    const int64_t origin = CQorNode::GetTimeStamp();
    driver.PrepareAcquisition(collector);
    driver.StartAcquisition();
    CSimulatedClock::AdvanceTo(origin + static_cast<int64_t>(options.seconds * kTicksPerSecond), nullptr);
    driver.StopAcquisition();
    driver.FinishAcquisition();
    drain.Finish();
  }
  CSimulatedClock::Disable();
  return recording.Count();
}

// Runs qorhost acquire as the command line would, its printing kept; returns the samples the summary
// counted (its Delivered column).
uint64_t RunQorhost(const SHostOptions& options) {
  std::ostringstream printed;
  std::streambuf* const original = std::cout.rdbuf(printed.rdbuf());
  try {
    CHostCommands(options).Run();
  } catch (...) {
    std::cout.rdbuf(original);
    throw;
  }
  std::cout.rdbuf(original);
  uint64_t total = 0;
  std::istringstream lines(printed.str());
  std::size_t deliveredEnd = std::string::npos;
  for (std::string line; std::getline(lines, line);) {
    if (deliveredEnd == std::string::npos) {
      const std::size_t at = line.find("Delivered");
      if (line.compare(0, 7, "Channel") == 0 && at != std::string::npos) deliveredEnd = at + 9;
      continue;
    }
    const std::size_t records = line.find(" records");
    if (records != std::string::npos) {
      // A traffic channel: its records, not its periods.
      std::size_t begin = records;
      while (begin > 0 && line[begin - 1] >= '0' && line[begin - 1] <= '9') --begin;
      if (begin < records) total += std::stoull(line.substr(begin, records - begin));
      continue;
    }
    if (line.size() < deliveredEnd) continue;
    std::size_t begin = deliveredEnd;
    while (begin > 0 && line[begin - 1] >= '0' && line[begin - 1] <= '9') --begin;
    if (begin < deliveredEnd) total += std::stoull(line.substr(begin, deliveredEnd - begin));
  }
  return total;
}

SHostOptions Options(const std::string& configuration, double seconds) {
  SHostOptions options;
  options.command = ECommand::Acquire;
  options.configuration = configuration;
  options.seconds = seconds;
  options.simulated = true;
  options.hasStart = true;
  options.startTicks = kStart;
  return options;
}

std::string DefaultConfiguration(const std::string& folder) {
  const std::string path = folder + "/demo.json";
  SHostOptions create;
  create.configuration = path;
  create.command = ECommand::New;
  CHostCommands(create).Run();
  create.command = ECommand::Detect;
  CHostCommands(create).Run();
  return path;
}

// Ten sawtooth channels at 100,000 samples a second.
std::string DenseConfiguration(const std::string& folder) {
  std::string channels;
  for (int i = 0; i < 10; ++i) {
    if (i > 0) channels += ",";
    channels += R"({ "kind": 48, "type": 3, "id": )" + std::to_string(3 + i) + R"(, "name": "Sawtooth-)" +
                std::to_string(i + 1) + R"(", "sampleRate": 100000.0,
                     "parameters": { "startValue": 0.0, "increment": 0.01, "endValue": 5.0 },
                     "dataFormat": { "dataType": 10, "noValue": "FFFFFFFFFFFFFF7F", "sensorMode": 0,
                                     "minimum": 0.0, "maximum": 5.0, "unit": "" } })";
  }
  const std::string path = folder + "/dense.json";
  std::ofstream(path, std::ios::binary) << R"({ "format": "RtQorConfiguration", "version": 1, "systems": [
    { "driver": "44454D4F-0001-151A-4445-4D4F2D514F52", "kind": 16, "type": 1, "id": 1, "name": "Dense",
      "children": [ { "kind": 33, "type": 1, "id": 2, "name": "Periodic signals", "children": [ )"
                                        << channels << "] } ] } ] }";
  return path;
}

// The default demo system `systems` times over, each copy's identifiers moved past the ones before.
std::string DemoSystemsConfiguration(const std::string& folder, int systems) {
  const std::string single = DefaultConfiguration(folder);
  std::ifstream in(single, std::ios::binary);
  nlohmann::json file = nlohmann::json::parse(in);
  const nlohmann::json system = file["systems"].at(0);
  uint32_t highest = 0;
  const std::function<void(const nlohmann::json&)> findHighest = [&](const nlohmann::json& node) {
    if (node.contains("id")) highest = std::max(highest, node["id"].get<uint32_t>());
    if (node.contains("children")) for (const nlohmann::json& child : node["children"]) findHighest(child);
  };
  findHighest(system);
  const std::function<void(nlohmann::json&, uint32_t)> shift = [&](nlohmann::json& node, uint32_t by) {
    if (node.contains("id")) node["id"] = node["id"].get<uint32_t>() + by;
    if (node.contains("children")) for (nlohmann::json& child : node["children"]) shift(child, by);
  };
  file["systems"] = nlohmann::json::array();
  for (int k = 0; k < systems; ++k) {
    nlohmann::json copy = system;
    shift(copy, static_cast<uint32_t>(k) * highest);
    copy["name"] = "Demo system " + std::to_string(k + 1);
    file["systems"].push_back(copy);
  }
  const std::string path = folder + "/systems.json";
  std::ofstream(path, std::ios::binary) << file.dump(1);
  return path;
}

std::string TrafficConfiguration(const std::string& folder) {
  const std::string path = folder + "/traffic.json";
  std::ofstream(path, std::ios::binary) << kTrafficConfiguration;
  return path;
}

// The first difference of two files, or an empty text when they are equal byte for byte.
std::string Difference(const std::string& ours, const std::string& lean) {
  std::ifstream a(ours, std::ios::binary);
  std::ifstream b(lean, std::ios::binary);
  if (!a || !b) return "cannot read " + ours + " or " + lean;
  std::vector<char> blockA(1 << 20);
  std::vector<char> blockB(1 << 20);
  uint64_t offset = 0;
  for (;;) {
    a.read(blockA.data(), static_cast<std::streamsize>(blockA.size()));
    b.read(blockB.data(), static_cast<std::streamsize>(blockB.size()));
    const std::streamsize gotA = a.gcount();
    const std::streamsize gotB = b.gcount();
    const std::streamsize common = std::min(gotA, gotB);
    for (std::streamsize i = 0; i < common; ++i) {
      if (blockA[i] != blockB[i]) return "they differ at byte " + std::to_string(offset + static_cast<uint64_t>(i));
    }
    if (gotA != gotB) return "one ends at byte " + std::to_string(offset + static_cast<uint64_t>(common));
    if (gotA == 0) return std::string();
    offset += static_cast<uint64_t>(gotA);
  }
}

// The section header and interface blocks of a pcapng file: every block before the first packet.
std::string PcapngHead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head;
  for (;;) {
    char header[8];
    if (!in.read(header, sizeof header)) break;
    uint32_t type;
    uint32_t length;
    std::memcpy(&type, header, 4);
    std::memcpy(&length, header + 4, 4);
    if (type == 6 || length < 12) break;
    std::string block(header, sizeof header);
    block.resize(length);
    if (!in.read(&block[8], length - 8)) break;
    head += block;
  }
  return head;
}

// qorhost's files of the run first (the reference, untimed), then the run's samples recorded
// (untimed), then the lean writer's files of them (timed), compared byte for byte.
int RunLean(SHostOptions options, bool traffic, const std::string& folder, const std::string& mode, double seconds) {
  std::vector<std::pair<std::string, std::string>> files;
  if (traffic) {
    options.candumpPath = folder + "/qorhost.log";
    options.pcapPath = folder + "/qorhost.pcapng";
    files = {{options.candumpPath, folder + "/lean.log"}, {options.pcapPath, folder + "/lean.pcapng"}};
  } else {
    options.csvPath = folder + "/qorhost.csv";
    files = {{options.csvPath, folder + "/lean.csv"}};
  }
  // Each system's timer thread draws from its own rand state, from its start: the two runs in this
  // process deliver the same records.
  RunQorhost(options);
  SHostOptions recorded = options;
  recorded.csvPath.clear();
  recorded.candumpPath.clear();
  recorded.pcapPath.clear();
  const SConfigurationTree tree = CHostConfiguration::Load(options.configuration);
  const CChannelCatalog catalog(tree);
  CSampleRecording recording(catalog);
  Record(recorded, catalog, recording);
  const std::string head = traffic ? PcapngHead(options.pcapPath) : std::string();
  // qorhost's files on the disk and out of the page cache before the lean writer's time runs: their
  // pages would otherwise make the kernel throttle and reclaim during the lean writer's writes, a
  // cost that qorhost's own run, which began with them gone, did not pay.
  ::sync();
  for (const auto& file : files) {
    const int fd = ::open(file.first.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
  const SMeasure measure;
  if (traffic) {
    // With --start the run's wall clock counts the ticks since 1970, and the files' times start at
    // the first sample's, rounded down to a microsecond.
    const int64_t start = recording.StartTicks();
    CLeanTrafficWriter::Write(recording, start - start % 10, head, files[0].second, files[1].second);
  } else {
    CLeanCsvWriter::Write(recording, files[0].second);
  }
  Print(mode.c_str(), seconds, recording.Count(), measure);
  for (const auto& [ours, lean] : files) {
    const std::string difference = Difference(ours, lean);
    if (!difference.empty()) {
      std::fprintf(stderr, "%s: the lean writer's %s and qorhost's %s are not the same: %s\n", mode.c_str(), lean.c_str(),
                   ours.c_str(), difference.c_str());
      return 1;
    }
  }
  std::printf("%s: the lean writer's files are identical to qorhost's, byte for byte\n", mode.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s csv|nofile|csv-lean|traffic|traffic-nofile|traffic-lean|nofile-dense|systems-N SECONDS\n",
                 argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const double seconds = std::atof(argv[2]);
  char folderTemplate[] = "/tmp/varnex-simbench-XXXXXX";
  if (::mkdtemp(folderTemplate) == nullptr) return 1;
  const std::string folder = folderTemplate;
  int status = 0;
  try {
    const bool traffic = mode.compare(0, 7, "traffic") == 0;
    const bool systems = mode.compare(0, 8, "systems-") == 0;
    const std::string configuration = traffic                 ? TrafficConfiguration(folder)
                                      : mode == "nofile-dense" ? DenseConfiguration(folder)
                                      : systems                ? DemoSystemsConfiguration(folder, std::atoi(mode.c_str() + 8))
                                                               : DefaultConfiguration(folder);
    SHostOptions options = Options(configuration, seconds);
    if (mode == "csv") options.csvPath = folder + "/out.csv";
    if (mode == "traffic") {
      options.pcapPath = folder + "/out.pcapng";
      options.candumpPath = folder + "/out.log";
    }
    if (mode == "csv" || mode == "nofile" || mode == "nofile-dense" || mode == "traffic" || mode == "traffic-nofile" ||
        systems) {
      const SMeasure measure;
      const uint64_t samples = RunQorhost(options);
      Print(mode.c_str(), seconds, samples, measure);
    } else if (mode == "csv-lean" || mode == "traffic-lean") {
      status = RunLean(options, traffic, folder, mode, seconds);
    } else {
      std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
      status = 2;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", mode.c_str(), error.what());
    status = 1;
  }
  std::error_code ignored;
  if (std::getenv("VARNEX_KEEP_FILES") == nullptr) std::filesystem::remove_all(folder, ignored);
  return status;
}
