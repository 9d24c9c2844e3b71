// qorhost acquire --simulated against the cost of its writers alone: how much of a simulated run is
// the writing that no host avoids, how fast samples pass without files, and whether memory grows with
// the run's length. One figure per run of the program, so that each process's peak memory is its own:
//
//   VarnexSimulatedBenchmark MODE SECONDS
//
// MODE:
// - csv:            qorhost acquire --simulated of the default demo system to CSV, as the user runs it
// - csv-floor:      the samples of the same run recorded in memory first, then only formatted and
//                   written by the same CSV writer into the same kind of file
// - nofile:         the same acquisition without output files: plug-in, queue and writer thread
// - nofile-dense:   the same for ten sawtooth channels at 100,000 samples a second each, so that a
//                   tick carries 1,000 samples instead of the default system's 1.45
// - traffic:        one CAN FD two-channel channel at 10,000 periods a second to pcapng and candump
// - traffic-floor:  its records recorded first, then only written by the same two writers
// Printed: samples (records), wall and CPU seconds, samples per wall second, the simulated time
// against the wall time, and the process's peak resident memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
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
#include "SampleCollector.h"
#include "SampleDrain.h"
#include "SampleQueue.h"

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

// The samples of a run, compact: what the floor hands the writers again.
class CRecording : public ISampleWriter {
 public:
  void Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) override {
    if (m_start < 0) m_start = time.StartTicks();
    m_channels.push_back(&channel);
    m_stamps.push_back(sample.timeStamp);
    m_ends.push_back(m_bytes.size() + sample.bytes.size());
    m_bytes.insert(m_bytes.end(), sample.bytes.begin(), sample.bytes.end());
  }
  // Hands every sample to the writers, as the writer thread does.
  void Replay(const std::vector<ISampleWriter*>& writers) const {
    const CTimeBase time(m_start, kTicksPerSecond);
    SSample sample;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < m_stamps.size(); ++i) {
      sample.packetId = m_channels[i]->id;
      sample.timeStamp = m_stamps[i];
      sample.bytes.assign(m_bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                          m_bytes.begin() + static_cast<std::ptrdiff_t>(m_ends[i]));
      begin = m_ends[i];
      for (ISampleWriter* writer : writers) writer->Write(*m_channels[i], sample, time);
    }
  }
  uint64_t Count() const { return m_stamps.size(); }

 private:
  int64_t m_start = -1;
  std::vector<const SChannel*> m_channels;
  std::vector<int64_t> m_stamps;
  std::vector<std::size_t> m_ends;
  std::vector<uint8_t> m_bytes;
};

// A simulated acquisition of the configuration with the recording as its only writer: the same
// classes and drive as qorhost's, without its output files.
uint64_t Record(const SHostOptions& options, CRecording& recording) {
  const SConfigurationTree tree = CHostConfiguration::Load(options.configuration);
  const CChannelCatalog catalog(tree);
  if (FAILED(CSimulatedClock::Enable(kStart))) throw std::runtime_error("simulated time refused");
  CSampleQueue queue(1u << 16, catalog.LargestSample());
  CSampleCollector collector(catalog, queue, true);
  CAcquisitionSummary summary(catalog);
  CSampleDrain drain(queue, catalog, summary, {&recording}, kTicksPerSecond);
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

std::string TrafficConfiguration(const std::string& folder) {
  const std::string path = folder + "/traffic.json";
  std::ofstream(path, std::ios::binary) << kTrafficConfiguration;
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s csv|csv-floor|nofile|nofile-dense|traffic|traffic-floor SECONDS\n", argv[0]);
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
    const std::string configuration = traffic                 ? TrafficConfiguration(folder)
                                      : mode == "nofile-dense" ? DenseConfiguration(folder)
                                                               : DefaultConfiguration(folder);
    SHostOptions options = Options(configuration, seconds);
    if (mode == "csv" || mode == "nofile" || mode == "nofile-dense" || mode == "traffic") {
      if (mode == "csv") options.csvPath = folder + "/out.csv";
      if (mode == "traffic") {
        options.pcapPath = folder + "/out.pcapng";
        options.candumpPath = folder + "/out.log";
      }
      const SMeasure measure;
      const uint64_t samples = RunQorhost(options);
      Print(mode.c_str(), seconds, samples, measure);
    } else if (mode == "csv-floor" || mode == "traffic-floor") {
      CRecording recording;
      const uint64_t samples = Record(options, recording);
      const SConfigurationTree tree = CHostConfiguration::Load(configuration);
      const CChannelCatalog catalog(tree);
      const SMeasure measure;
      std::vector<std::unique_ptr<COutputFile>> files;
      std::vector<std::unique_ptr<ISampleWriter>> writers;
      if (traffic) {
        files.emplace_back(new COutputFile(folder + "/floor.pcapng"));
        writers.emplace_back(new CPcapngWriter(files.back()->Stream(), catalog, SPcapngSection{}));
        files.emplace_back(new COutputFile(folder + "/floor.log"));
        writers.emplace_back(new CCandumpWriter(files.back()->Stream()));
      } else {
        files.emplace_back(new COutputFile(folder + "/floor.csv"));
        writers.emplace_back(new CCsvWriter(files.back()->Stream()));
      }
      std::vector<ISampleWriter*> plain;
      for (const auto& writer : writers) plain.push_back(writer.get());
      recording.Replay(plain);
      for (const auto& file : files) file->Commit();
      Print(mode.c_str(), seconds, samples, measure);
    } else {
      std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
      status = 2;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", mode.c_str(), error.what());
    status = 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}
