// The real qorhost and plug-in in the ways a run can end other than by its time: signals, outputs that
// are not regular files, a full disk, a reader that leaves early, odd channel names, rates the plug-in
// refuses, channels that deliver nothing. Every run that started must end with its files whole, the
// summary printed and an exit code that says what happened. Tests that signal a run wait for the
// program's own progress line; none sleeps for a fixed time or looks at how long anything took.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#  include <fcntl.h>
#  include <sys/mount.h>
#  include <sys/stat.h>
#  include <sys/sysmacros.h>
#  include <unistd.h>
#endif

#include "ChildProcess.h"
#include "QorhostRunner.h"

namespace {

using json = nlohmann::json;

constexpr const char* kCsvHeader = "time_s,ticks,channel,name,value";
// Exit codes of qorhost (docs/qorhost.md).
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotWritten = 3;

// Bounds the polls of a test that waits for output, so that a broken build ends its test.
constexpr int kPollLimit = 60000;
constexpr std::chrono::milliseconds kPollStep(5);

// The CSV's lines are whole: the header first, every other line of five fields (no name here
// holds a comma or a line break), and the file ends with a line break.
void ExpectWholeCsv(const std::string& csv) {
  ASSERT_FALSE(csv.empty());
  EXPECT_EQ(csv.back(), '\n');
  const std::vector<std::string> lines = CQorhostRunner::LinesOf(csv);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), kCsvHeader);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    ASSERT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 4) << "line " << i + 1 << ": " << lines[i];
  }
}

// A pcapng file of whole blocks: each block's length fits in what is left and repeats at its end.
std::size_t ExpectWholePcapng(const std::string& bytes) {
  const auto word = [&bytes](std::size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
  };
  std::size_t blocks = 0;
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    EXPECT_LE(offset + 12, bytes.size());
    if (offset + 12 > bytes.size()) break;
    const uint32_t length = word(offset + 4);
    EXPECT_LE(offset + length, bytes.size()) << "block " << blocks << " is cut";
    if (length < 12 || offset + length > bytes.size()) break;
    EXPECT_EQ(word(offset + length - 4), length);
    offset += length;
    ++blocks;
  }
  return blocks;
}

// Polls the file until it holds text that matches pattern; false when the bound ran out.
bool WaitForOutput(const std::filesystem::path& file, const std::regex& pattern) {
  for (int i = 0; i < kPollLimit; ++i) {
    if (std::regex_search(CQorhostRunner::ReadFile(file), pattern)) return true;
    std::this_thread::sleep_for(kPollStep);
  }
  return false;
}

// Every node of the configuration's systems, depth first.
void ForEachNode(json& node, const std::function<void(json&)>& visit) {
  visit(node);
  if (node.contains("children")) {
    for (json& child : node["children"]) ForEachNode(child, visit);
  }
}

// A folder with the detected demo system in config.json, and a way to change its channels.
class CDemoRun {
 public:
  CDemoRun() {
    m_ready = runner.Run({"new", Config()}).exitCode == 0 && runner.Run({"detect", Config()}).exitCode == 0;
  }

  bool Ready() const { return m_ready; }
  std::string Config() const { return runner.PathOf("config.json"); }
  std::filesystem::path File(const std::string& name) const { return runner.Folder() / name; }

  // Changes the channel named name in the file; returns its identifier.
  int ChangeChannel(const std::string& name, const std::function<void(json&)>& change) {
    json file = json::parse(CQorhostRunner::ReadFile(File("config.json")));
    int id = -1;
    for (json& system : file["systems"]) {
      ForEachNode(system, [&](json& node) {
        if (node.value("name", "") != name) return;
        change(node);
        id = node.at("id").get<int>();
      });
    }
    std::ofstream(File("config.json"), std::ios::trunc | std::ios::binary) << file.dump(2);
    return id;
  }

  // The files in the folder, sorted: no temporary file may be left.
  std::vector<std::string> Files() const {
    std::vector<std::string> files = runner.Files();
    std::sort(files.begin(), files.end());
    return files;
  }

  CQorhostRunner runner;

 private:
  bool m_ready = false;
};

// ---------------------------------------------------------------------------------------------------
// Signals: the run stops as at its end, with complete files and the summary.

struct SSignalCase {
  const char* name;
  int signal;
  int exitCode;
  const char* stoppedBy;
};

void PrintTo(const SSignalCase& c, std::ostream* out) { *out << c.name; }

class QorhostSignalTest : public testing::TestWithParam<SSignalCase> {};

TEST_P(QorhostSignalTest, StopsTheRunWithCompleteFilesTheSummaryAndItsExitCode) {
  if (!CChildProcess::CanInterrupt()) GTEST_SKIP() << "no signal can be sent to a child process here";
  const SSignalCase& c = GetParam();
  CDemoRun demo;
  ASSERT_TRUE(demo.Ready());
  const std::filesystem::path out = demo.File("../" + demo.runner.Folder().filename().u8string() + ".sig.out");
  const std::filesystem::path err = demo.File("../" + demo.runner.Folder().filename().u8string() + ".sig.err");
  int exitCode = -1;
  {
    CChildProcess child(CQorhostRunner::Program(),
                        {"acquire", demo.Config(), "--seconds", "600", "--csv", demo.runner.PathOf("out.csv"), "--pcap",
                         demo.runner.PathOf("out.pcapng"), "--report", demo.runner.PathOf("out.html")},
                        out, err);
    // The first progress line: samples have been written.
    EXPECT_TRUE(WaitForOutput(out, std::regex("Acquired 1 of 600 s")));
    child.Signal(c.signal);
    // A second request once the run is stopping changes nothing (sent after the first was seen: the
    // program's threads may take two signals in either order).
    EXPECT_TRUE(WaitForOutput(out, std::regex("Stopped by ")));
    child.Signal(SIGINT);
    exitCode = child.Wait();
  }
  const std::string printed = CQorhostRunner::ReadFile(out);
  const std::string errors = CQorhostRunner::ReadFile(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  EXPECT_EQ(exitCode, c.exitCode) << printed << errors;
  EXPECT_NE(printed.find(std::string("Stopped by ") + c.stoppedBy), std::string::npos) << printed;
  EXPECT_NE(printed.find("Summary of "), std::string::npos) << printed;
  EXPECT_NE(printed.find("Wrote " + demo.runner.PathOf("out.csv")), std::string::npos) << printed;
  ExpectWholeCsv(CQorhostRunner::ReadFile(demo.File("out.csv")));
  EXPECT_GE(ExpectWholePcapng(CQorhostRunner::ReadFile(demo.File("out.pcapng"))), 1u);
  const std::string report = CQorhostRunner::ReadFile(demo.File("out.html"));
  EXPECT_NE(report.find("</html>"), std::string::npos);
  EXPECT_EQ(demo.Files(), (std::vector<std::string>{"config.json", "out.csv", "out.html", "out.pcapng"}));
}

// SIGTERM and SIGHUP exist on POSIX only; Windows has no way to send Ctrl-C to a child under wine.
const SSignalCase kSignalCases[] = {
    {"CtrlC", SIGINT, kExitSuccess, "Ctrl-C"},
#ifndef _WIN32
    {"Sigterm", SIGTERM, 143, "SIGTERM"},
    {"Sighup", SIGHUP, 129, "SIGHUP"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Acquire, QorhostSignalTest, testing::ValuesIn(kSignalCases),
                         [](const testing::TestParamInfo<SSignalCase>& info) { return std::string(info.param.name); });

// A step that the plug-in stops ends with the signal's exit code; one that completed all the same
// has done its work and ends with 0.
struct SStepSignalCase {
  const char* name;
  const char* command;
  const char* progress;  // the text after which the signal is sent
  int exitCode;
  const char* message;
};

void PrintTo(const SStepSignalCase& c, std::ostream* out) { *out << c.name; }

class QorhostStepSignalTest : public testing::TestWithParam<SStepSignalCase> {};

TEST_P(QorhostStepSignalTest, EndsWithTheExitCodeOfWhatTheStepDid) {
  if (!CChildProcess::CanInterrupt()) GTEST_SKIP() << "no signal can be sent to a child process here";
  const SStepSignalCase& c = GetParam();
  CDemoRun demo;
  ASSERT_TRUE(demo.Ready());
  const std::string before = CQorhostRunner::ReadFile(demo.File("config.json"));
  const std::filesystem::path out = demo.File("../" + demo.runner.Folder().filename().u8string() + ".step.out");
  const std::filesystem::path err = demo.File("../" + demo.runner.Folder().filename().u8string() + ".step.err");
  int exitCode = -1;
  {
    CChildProcess child(CQorhostRunner::Program(), {c.command, demo.Config()}, out, err);
    EXPECT_TRUE(WaitForOutput(out, std::regex(c.progress)));
    child.Interrupt();
    exitCode = child.Wait();
  }
  const std::string printed = CQorhostRunner::ReadFile(out) + CQorhostRunner::ReadFile(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  EXPECT_EQ(exitCode, c.exitCode) << printed;
  EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
  const std::string after = CQorhostRunner::ReadFile(demo.File("config.json"));
  if (std::string(c.command) == "detect") {
    EXPECT_GT(after.size(), before.size()) << "detect saved its system";
  } else {
    EXPECT_EQ(after, before) << "a stopped step saves nothing";
  }
}

const SStepSignalCase kStepSignalCases[] = {
    {"DetectCompletes", "detect", "DetectHardware: Searching", kExitSuccess,
     "DetectHardware completed before the plug-in saw the stop request (Ctrl-C)"},
    {"InitStops", "init", "InitHardware: Initialization of the demo systems with the configuration\n", 130,
     "InitHardware stopped on Ctrl-C"},
};

INSTANTIATE_TEST_SUITE_P(Steps, QorhostStepSignalTest, testing::ValuesIn(kStepSignalCases),
                         [](const testing::TestParamInfo<SStepSignalCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// Outputs that are not regular files are written in place; "-" is standard output.

TEST(QorhostOutputTest, DashWritesTheCsvAndTheCandumpLogToStandardOutputAndTheMessagesToStandardError) {
  CDemoRun demo;
  ASSERT_TRUE(demo.Ready());
  const SQorhostRun csv = demo.runner.Run({"acquire", demo.Config(), "--seconds", "0.5", "--csv", "-"});
  ASSERT_EQ(csv.exitCode, kExitSuccess) << csv.err;
  ExpectWholeCsv(csv.out);
  EXPECT_GT(CQorhostRunner::LinesOf(csv.out).size(), 10u);
  EXPECT_NE(csv.err.find("Summary of "), std::string::npos) << csv.err;
  EXPECT_NE(csv.err.find("Wrote standard output"), std::string::npos) << csv.err;
  EXPECT_EQ(demo.Files(), (std::vector<std::string>{"config.json"}));

  // A system with a CAN channel, so that the log has frames.
  json file = json::parse(CQorhostRunner::ReadFile(demo.File("config.json")));
  const std::string driver = file["systems"][0]["driver"];
  file["systems"].push_back(
      {{"driver", driver}, {"kind", 16}, {"type", 1}, {"id", 900}, {"name", "Traffic"}, {"active", true},
       {"children",
        {{{"kind", 33}, {"type", 3}, {"id", 901}, {"name", "CAN"}, {"active", true},
          {"children",
           {{{"kind", 48}, {"type", 7}, {"id", 902}, {"name", "CAN-1"}, {"active", true}, {"sampleRate", 1000.0},
             {"busFormat", 258}}}}}}}});
  std::ofstream(demo.File("config.json"), std::ios::trunc | std::ios::binary) << file.dump(2);
  const SQorhostRun candump = demo.runner.Run({"acquire", demo.Config(), "--seconds", "0.5", "--candump", "-"});
  ASSERT_EQ(candump.exitCode, kExitSuccess) << candump.err;
  const std::vector<std::string> lines = CQorhostRunner::LinesOf(candump.out);
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, std::regex(R"(\(\d+\.\d{6}\) \S+ \S+)"))) << line;

  const SQorhostRun both = demo.runner.Run({"acquire", demo.Config(), "--csv", "-", "--candump", "-"});
  EXPECT_EQ(both.exitCode, kExitUsage);
  EXPECT_NE(both.err.find("both name standard output"), std::string::npos) << both.err;
}

#ifndef _WIN32

TEST(QorhostOutputTest, AFifoIsWrittenInPlaceForItsReader) {
  CDemoRun demo;
  ASSERT_TRUE(demo.Ready());
  const std::filesystem::path fifo = demo.File("out.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = CQorhostRunner::ReadFile(fifo); });
  const SQorhostRun run = demo.runner.Run({"acquire", demo.Config(), "--seconds", "0.5", "--csv", fifo.u8string()});
  reader.join();
  ASSERT_EQ(run.exitCode, kExitSuccess) << run.err;
  ExpectWholeCsv(received);
  EXPECT_GT(CQorhostRunner::LinesOf(received).size(), 10u);
  struct stat status {};
  ASSERT_EQ(::stat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the FIFO was replaced";
  EXPECT_EQ(demo.Files(), (std::vector<std::string>{"config.json", "out.fifo"}));
}

TEST(QorhostOutputTest, ACharacterDeviceIsWrittenInPlace) {
  CDemoRun demo;
  ASSERT_TRUE(demo.Ready());
  // A null device of the test's own, beside the files: only root may make one.
  const std::filesystem::path device = demo.File("null");
  if (::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) GTEST_SKIP() << "making a device needs root";
  const SQorhostRun run = demo.runner.Run({"acquire", demo.Config(), "--seconds", "0.3", "--csv", device.u8string()});
  EXPECT_EQ(run.exitCode, kExitSuccess) << run.err;
  struct stat status {};
  ASSERT_EQ(::stat(device.c_str(), &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode)) << "the device was replaced by a file";
  EXPECT_EQ(demo.Files(), (std::vector<std::string>{"config.json", "null"}));
}

// "qorhost acquire ... --csv - | head": the reader leaves, and the run ends at once with its other
// files whole instead of running on or leaving temporary files.
TEST(QorhostOutputTest, AReaderThatLeavesEndsTheRunWithTheOtherFilesWhole) {
  CDemoRun demo;
  ASSERT_TRUE(demo.Ready());
  const std::string command = "(\"" + CQorhostRunner::Program() + "\" acquire \"" + demo.Config() +
                              "\" --seconds 600 --csv - --pcap \"" + demo.runner.PathOf("out.pcapng") + "\" 2>\"" +
                              demo.runner.PathOf("err.txt") + "\"; echo $? >\"" + demo.runner.PathOf("rc.txt") +
                              "\") | head -n 3 >\"" + demo.runner.PathOf("head.txt") + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string errors = CQorhostRunner::ReadFile(demo.File("err.txt"));
  EXPECT_EQ(std::stoi(CQorhostRunner::ReadFile(demo.File("rc.txt"))), kExitFailure) << errors;
  EXPECT_NE(errors.find("writing standard output failed"), std::string::npos) << errors;
  EXPECT_NE(errors.find("Summary of "), std::string::npos) << errors;
  const std::vector<std::string> head = CQorhostRunner::LinesOf(CQorhostRunner::ReadFile(demo.File("head.txt")));
  ASSERT_EQ(head.size(), 3u);
  EXPECT_EQ(head[0], kCsvHeader);
  EXPECT_GE(ExpectWholePcapng(CQorhostRunner::ReadFile(demo.File("out.pcapng"))), 1u);
  EXPECT_EQ(demo.Files(), (std::vector<std::string>{"config.json", "err.txt", "head.txt", "out.pcapng", "rc.txt"}));
}

// A small file system of its own, mounted for the test: the files fill it during the run.
class CSmallFileSystem {
 public:
  explicit CSmallFileSystem(const std::filesystem::path& folder, const std::string& size = "96k") : m_folder(folder) {
    std::filesystem::create_directories(folder);
    m_mounted = ::mount("qorhost-test", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~CSmallFileSystem() {
    if (m_mounted) ::umount(m_folder.c_str());
  }
  bool Mounted() const { return m_mounted; }

 private:
  std::filesystem::path m_folder;
  bool m_mounted = false;
};

TEST(QorhostOutputTest, AFullDiskStopsTheRunAndKeepsWhatWasWrittenWhole) {
  CDemoRun demo;
  ASSERT_TRUE(demo.Ready());
  const CSmallFileSystem small(demo.File("small"));
  if (!small.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root (or CAP_SYS_ADMIN)";
  const SQorhostRun run =
      demo.runner.Run({"acquire", demo.Config(), "--seconds", "600", "--csv", demo.runner.PathOf("small/out.csv"),
                       "--pcap", demo.runner.PathOf("small/out.pcapng"), "--report", demo.runner.PathOf("out.html")});
  EXPECT_EQ(run.exitCode, kExitFailure) << run.out << run.err;
  // The failed file and the system's reason; where the files end, and the summary counted to there.
  EXPECT_TRUE(std::regex_search(run.err, std::regex("writing .*small/out\\.(csv|pcapng) failed: No space left on device")))
      << run.err;
  EXPECT_NE(run.err.find("the files end early"), std::string::npos) << run.err;
  EXPECT_TRUE(std::regex_search(run.out, std::regex("Wrote .*small/out\\.csv \\(it ends early[^)]*, at [0-9.]+ s\\)")))
      << run.out;
  EXPECT_TRUE(std::regex_search(run.out, std::regex("The summary counts to [0-9.]+ s, the last sample written before a "
                                                    "write failed")))
      << run.out;
  EXPECT_NE(run.out.find("Summary of "), std::string::npos) << run.out;
  ExpectWholeCsv(CQorhostRunner::ReadFile(demo.File("small/out.csv")));
  // Without traffic channels the pcapng file holds its header blocks only, if they fit.
  ExpectWholePcapng(CQorhostRunner::ReadFile(demo.File("small/out.pcapng")));
  // The report outside the full file system has everything that arrived.
  EXPECT_NE(CQorhostRunner::ReadFile(demo.File("out.html")).find("</html>"), std::string::npos);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(demo.File("small"))) {
    files.push_back(entry.path().filename().u8string());
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"out.csv", "out.pcapng"}));
}

// The rows of each channel in a qorhost CSV, by identifier.
std::map<std::string, std::size_t> CsvRowsByChannel(const std::vector<std::string>& lines) {
  std::map<std::string, std::size_t> rows;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t first = lines[i].find(',');
    const std::size_t second = lines[i].find(',', first + 1);
    ++rows[lines[i].substr(second + 1, lines[i].find(',', second + 1) - second - 1)];
  }
  return rows;
}

// The rows of a traffic channel in a qorhost CSV that are frames on the bus (data, transmit, error and
// remote records: the first byte of the record, its kind, is 01, 02, 04 or 08), as the candump log
// writes them; status and statistic records appear in the CSV only.
std::size_t CsvFramesOf(const std::vector<std::string>& lines, const std::string& channel) {
  std::size_t frames = 0;
  const std::string marker = "," + channel + ",";
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].find(marker) == std::string::npos) continue;
    const std::string kind = lines[i].substr(lines[i].rfind(',') + 1, 2);
    if (kind == "01" || kind == "02" || kind == "04" || kind == "08") ++frames;
  }
  return frames;
}

// The length of each array of a stored .npz archive, by channel identifier: each member's .npy
// header says its shape.
std::map<std::string, std::size_t> NpzRowsByChannel(const std::string& archive) {
  std::map<std::string, std::size_t> rows;
  const std::regex member("(samples|records)_([0-9]+)\\.npy\\x93NUMPY[^{]*\\{[^}]*'shape': \\(([0-9]+),\\)");
  for (auto it = std::sregex_iterator(archive.begin(), archive.end(), member); it != std::sregex_iterator(); ++it) {
    rows[(*it)[2].str()] = std::stoul((*it)[3].str());
  }
  return rows;
}

// A full disk during a run with every kind of file: the CSV, the candump log and the pcapng file
// on the small file system, the npz archive and the report beside it. Each file says where it
// ends, and all at the one sample that the summary counts to: the cut files are the beginnings of
// the same run's files written whole, the CSV's last row is that sample, the candump log and the
// pcapng file hold the CAN frames of the CSV, and the archive, the report's charts and the summary
// count each channel's samples as the CSV holds them.
TEST(QorhostOutputTest, AFullDiskEndsEveryFileTheSummaryAndTheReportAtOneSample) {
  CDemoRun demo;
  ASSERT_TRUE(demo.Ready());
  // A CAN channel beside the demo system, so that the candump log and the pcapng file hold frames.
  json file = json::parse(CQorhostRunner::ReadFile(demo.File("config.json")));
  const json channel = {{"kind", 48}, {"type", 7}, {"id", 902}, {"name", "CAN-1"}, {"active", true},
                        {"sampleRate", 100.0}, {"busFormat", 258}};
  const json module = {{"kind", 33}, {"type", 3}, {"id", 901}, {"name", "CAN"}, {"active", true}, {"children", {channel}}};
  file["systems"].push_back({{"driver", file["systems"][0]["driver"]}, {"kind", 16}, {"type", 1}, {"id", 900},
                             {"name", "Traffic system"}, {"active", true}, {"children", {module}}});
  std::ofstream(demo.File("config.json"), std::ios::trunc | std::ios::binary) << file.dump(2);

  const CSmallFileSystem small(demo.File("small"), "2m");
  if (!small.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root (or CAP_SYS_ADMIN)";
  const auto outputs = [&](const std::string& folder) {
    return std::vector<std::string>{"--csv",     demo.runner.PathOf(folder + "out.csv"), "--candump",
                                    demo.runner.PathOf(folder + "out.log"), "--pcap", demo.runner.PathOf(folder + "out.pcapng")};
  };
  std::vector<std::string> cut = {"acquire", demo.Config(), "--simulated", "--start", "0", "--seconds", "600",
                                  "--npz",   demo.runner.PathOf("out.npz"), "--report", demo.runner.PathOf("out.html")};
  for (const std::string& option : outputs("small/")) cut.push_back(option);
  const SQorhostRun run = demo.runner.Run(cut);
  ASSERT_EQ(run.exitCode, kExitFailure) << run.out << run.err;

  // Every file and the summary name one end.
  std::smatch counted;
  ASSERT_TRUE(std::regex_search(run.out, counted, std::regex("The summary counts to ([0-9.]+) s"))) << run.out;
  const std::string end = counted[1].str();
  for (const char* name : {"small/out.csv", "small/out.log", "small/out.pcapng", "out.npz", "out.html"}) {
    std::smatch wrote;
    EXPECT_TRUE(std::regex_search(run.out, wrote, std::regex(std::string("Wrote .*") + name + " \\(it ends early[^)]*, at ([0-9.]+) s\\)")) &&
                wrote[1].str() == end)
        << name << " in\n" << run.out;
  }
  // The same run with room for everything, long enough to pass that end.
  std::vector<std::string> whole = {"acquire", demo.Config(), "--simulated", "--start", "0", "--seconds",
                                    std::to_string(static_cast<int>(std::stod(end)) + 2)};
  for (const std::string& option : outputs("")) whole.push_back(option);
  ASSERT_EQ(demo.runner.Run(whole).exitCode, kExitSuccess);

  const std::string csv = CQorhostRunner::ReadFile(demo.File("small/out.csv"));
  ExpectWholeCsv(csv);
  const std::vector<std::string> lines = CQorhostRunner::LinesOf(csv);
  const std::vector<std::string> wholeLines = CQorhostRunner::LinesOf(CQorhostRunner::ReadFile(demo.File("out.csv")));
  ASSERT_GT(lines.size(), 1000u) << "the small file system holds some seconds of samples";
  ASSERT_LT(lines.size(), wholeLines.size());
  EXPECT_TRUE(std::equal(lines.begin(), lines.end(), wholeLines.begin()));
  EXPECT_EQ(std::stod(lines.back().substr(0, lines.back().find(','))), std::stod(end)) << lines.back();

  const std::map<std::string, std::size_t> csvRows = CsvRowsByChannel(lines);
  ASSERT_GT(csvRows.at("902"), 0u);
  const std::vector<std::string> frames = CQorhostRunner::LinesOf(CQorhostRunner::ReadFile(demo.File("small/out.log")));
  const std::vector<std::string> wholeFrames = CQorhostRunner::LinesOf(CQorhostRunner::ReadFile(demo.File("out.log")));
  ASSERT_EQ(frames.size(), CsvFramesOf(lines, "902"));
  ASSERT_LT(frames.size(), wholeFrames.size());
  EXPECT_TRUE(std::equal(frames.begin(), frames.end(), wholeFrames.begin()));
  const std::string pcapng = CQorhostRunner::ReadFile(demo.File("small/out.pcapng"));
  const std::string wholePcapng = CQorhostRunner::ReadFile(demo.File("out.pcapng"));
  const std::size_t headerBlocks = ExpectWholePcapng(wholePcapng) - wholeFrames.size();
  EXPECT_EQ(ExpectWholePcapng(pcapng), headerBlocks + frames.size());
  EXPECT_EQ(wholePcapng.compare(0, pcapng.size(), pcapng), 0) << "not the beginning of the whole run's file";

  EXPECT_EQ(NpzRowsByChannel(CQorhostRunner::ReadFile(demo.File("out.npz"))), csvRows);
  // The summary's rows and the report's charts, channel by channel in the order of the identifiers.
  const std::string page = CQorhostRunner::ReadFile(demo.File("out.html"));
  std::vector<std::size_t> charted;
  const std::regex points("\"points\":([0-9]+)");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), points); it != std::sregex_iterator(); ++it) {
    charted.push_back(std::stoul((*it)[1].str()));
  }
  std::vector<std::pair<std::string, std::size_t>> byIdentifier(csvRows.begin(), csvRows.end());
  std::sort(byIdentifier.begin(), byIdentifier.end(),
            [](const auto& a, const auto& b) { return std::stoul(a.first) < std::stoul(b.first); });
  std::size_t at = 0;
  for (const auto& [id, count] : byIdentifier) {
    SCOPED_TRACE("channel " + id);
    if (id == "902") continue;  // records: the summary counts its periods
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\n +" + id + "  [^\n]*? +" + std::to_string(count) + " +[0-9]+ ")))
        << run.out;
    ASSERT_LT(at, charted.size());
    EXPECT_EQ(charted[at++], count);
  }
  EXPECT_TRUE(std::regex_search(run.out, std::regex("\n +902  CAN-1 [^\n]* " + std::to_string(csvRows.at("902")) + " records")))
      << run.out;
}

// A FIFO whose reader waits: the writer thread blocks, the queue fills, and samples are lost. The
// summary still covers every delivered sample, and the exit code says that some are not written.
TEST(QorhostOutputTest, SamplesThatCouldNotBeWrittenGiveExitCodeThreeAndStillCountInTheSummary) {
  CDemoRun demo;
  ASSERT_TRUE(demo.Ready());
  const int fast = demo.ChangeChannel("Sawtooth-1", [](json& node) { node["sampleRate"] = 100000.0; });
  const std::filesystem::path fifo = demo.File("out.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path out = demo.File("../" + demo.runner.Folder().filename().u8string() + ".drop.out");
  const std::filesystem::path err = demo.File("../" + demo.runner.Folder().filename().u8string() + ".drop.err");
  std::string received;
  int exitCode = -1;
  {
    CChildProcess child(CQorhostRunner::Program(), {"acquire", demo.Config(), "--seconds", "4", "--csv", fifo.u8string()},
                        out, err);
    // Opened for reading, so that qorhost can open it for writing, but not read until samples are lost.
    const int descriptor = ::open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    EXPECT_TRUE(WaitForOutput(out, std::regex(R"(samples delivered, [1-9]\d* not written)")));
    char buffer[65536];
    for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) != 0;) {
      if (got > 0) received.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    exitCode = child.Wait();
  }
  const std::string printed = CQorhostRunner::ReadFile(out);
  const std::string errors = CQorhostRunner::ReadFile(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  EXPECT_EQ(exitCode, kExitNotWritten) << printed << errors;
  EXPECT_NE(errors.find("missing from the files"), std::string::npos) << errors;
  EXPECT_NE(printed.find("Not written"), std::string::npos) << printed;
  ExpectWholeCsv(received);
  // The sawtooth's summary row: delivered, not written.
  std::smatch row;
  ASSERT_TRUE(std::regex_search(printed, row, std::regex("\\n +" + std::to_string(fast) + R"( +Sawtooth-1 +(\d+) +(\d+) )")))
      << printed;
  EXPECT_GT(std::stoull(row[2].str()), 0u) << "not written";
  EXPECT_GT(std::stoull(row[1].str()), std::stoull(row[2].str()));
}

#endif

// ---------------------------------------------------------------------------------------------------
// Names: escaped on the terminal, neutralised in the CSV, read back whole by report.

TEST(QorhostNameTest, ANameWithALineBreakAndAFormulaStartRoundTripsThroughTheCsvAndIsEscapedInTables) {
  CDemoRun demo;
  ASSERT_TRUE(demo.Ready());
  const std::string name = "=Saw\ntooth \x1b[31m";
  const int id = demo.ChangeChannel("Sawtooth-1", [&](json& node) { node["name"] = name; });
  const SQorhostRun show = demo.runner.Run({"show", demo.Config()});
  ASSERT_EQ(show.exitCode, kExitSuccess) << show.err;
  EXPECT_NE(show.out.find("=Saw\\ntooth \\x1B[31m"), std::string::npos) << show.out;
  EXPECT_EQ(show.out.find('\x1b'), std::string::npos);

  const SQorhostRun acquire =
      demo.runner.Run({"acquire", demo.Config(), "--seconds", "0.3", "--csv", demo.runner.PathOf("out.csv")});
  ASSERT_EQ(acquire.exitCode, kExitSuccess) << acquire.err;
  EXPECT_NE(acquire.out.find("=Saw\\ntooth"), std::string::npos) << acquire.out;
  EXPECT_EQ(acquire.out.find('\x1b'), std::string::npos);
  const std::string csv = CQorhostRunner::ReadFile(demo.File("out.csv"));
  // Quoted for the line break, with the apostrophe that keeps a spreadsheet from taking it for a formula.
  EXPECT_NE(csv.find("," + std::to_string(id) + ",\"'" + name + "\","), std::string::npos);

  const SQorhostRun report = demo.runner.Run({"report", demo.runner.PathOf("out.csv"), "--out", demo.runner.PathOf("r.html")});
  ASSERT_EQ(report.exitCode, kExitSuccess) << report.err;
  const std::string page = CQorhostRunner::ReadFile(demo.File("r.html"));
  // The page's data holds the name as JSON: the line break as \n, the escape as \u001b.
  EXPECT_NE(page.find("\"name\":\"=Saw\\ntooth \\u001b[31m\""), std::string::npos);
}

// A unit and a text parameter from the file are escaped in show's table as names are: neither can
// set the terminal's title, clear the screen or break the table's line. --json keeps them, as JSON.
TEST(QorhostNameTest, AUnitAndATextParameterWithControlCharactersAreEscapedInShow) {
  CDemoRun demo;
  ASSERT_TRUE(demo.Ready());
  demo.ChangeChannel("Sine-1", [](json& node) { node["dataFormat"]["unit"] = "\x1b]0;pwned\x07"; });
  demo.ChangeChannel("Rectangle-1", [](json& node) { node["parameters"]["fileName"] = "a\x1b[2Jb\nc"; });
  const SQorhostRun show = demo.runner.Run({"show", demo.Config()});
  ASSERT_EQ(show.exitCode, kExitSuccess) << show.err;
  EXPECT_NE(show.out.find(" \\x1B]0;pwned\\x07 "), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("fileName=\"a\\x1B[2Jb\\nc\""), std::string::npos) << show.out;
  EXPECT_EQ(show.out.find_first_of("\x1b\x07"), std::string::npos);
  const std::vector<std::string> lines = CQorhostRunner::LinesOf(show.out);
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& line) { return line == "c\""; }))
      << "the line break broke the table";

  const SQorhostRun asJson = demo.runner.Run({"show", demo.Config(), "--json"});
  ASSERT_EQ(asJson.exitCode, kExitSuccess) << asJson.err;
  EXPECT_NE(asJson.out.find("\"unit\": \"\\u001b]0;pwned\\u0007\""), std::string::npos) << asJson.out;
}

// A NUL inside a name ("\u0000" in the file) is part of the name: show's table writes it as \0,
// --json as \u0000, the CSV holds the name as it is; none of them ends the name there.
TEST(QorhostNameTest, ANulInANameIsKeptWholeInShowJsonAndTheCsv) {
  CDemoRun demo;
  ASSERT_TRUE(demo.Ready());
  demo.ChangeChannel("Sawtooth-1", [](json& node) { node["name"] = std::string("Saw\0tooth", 9); });
  const SQorhostRun show = demo.runner.Run({"show", demo.Config()});
  ASSERT_EQ(show.exitCode, kExitSuccess) << show.err;
  EXPECT_NE(show.out.find(" Saw\\0tooth "), std::string::npos) << show.out;
  const SQorhostRun asJson = demo.runner.Run({"show", demo.Config(), "--json"});
  ASSERT_EQ(asJson.exitCode, kExitSuccess) << asJson.err;
  EXPECT_NE(asJson.out.find("\"Saw\\u0000tooth\""), std::string::npos) << asJson.out;
  // Not "nul.csv": Windows takes NUL with any extension for its null device.
  const SQorhostRun run = demo.runner.Run(
      {"acquire", demo.Config(), "--simulated", "--seconds", "0.01", "--csv", demo.runner.PathOf("named.csv")});
  ASSERT_EQ(run.exitCode, kExitSuccess) << run.err;
  EXPECT_NE(CQorhostRunner::ReadFile(demo.File("named.csv")).find(std::string(",Saw\0tooth,", 11)), std::string::npos);
}

// ---------------------------------------------------------------------------------------------------
// What the plug-in refuses or does not deliver is named.

TEST(QorhostWarningTest, ARateThePlugInRefusesIsNamedBeforeAnythingStarts) {
  CDemoRun demo;
  ASSERT_TRUE(demo.Ready());
  const int sine = demo.ChangeChannel("Sine-1", [](json& node) { node["sampleRate"] = 1e9; });
  const int sawtooth = demo.ChangeChannel("Sawtooth-2", [](json& node) { node["sampleRate"] = 0.0; });
  const SQorhostRun run = demo.runner.Run({"acquire", demo.Config(), "--seconds", "0.3", "--csv", demo.runner.PathOf("out.csv")});
  EXPECT_EQ(run.exitCode, kExitUsage);
  EXPECT_NE(run.err.find("channel " + std::to_string(sine) + " 'Sine-1': rate 1e+09 per second is above 1e+07"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("channel " + std::to_string(sawtooth) + " 'Sawtooth-2': rate 0 per second is not positive"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find("Acquiring"), std::string::npos) << run.out;
  EXPECT_EQ(demo.Files(), (std::vector<std::string>{"config.json"}));
}

TEST(QorhostWarningTest, AChannelOfATypeThePlugInDoesNotKnowIsMarkedAndWarnedAbout) {
  CDemoRun demo;
  ASSERT_TRUE(demo.Ready());
  const int id = demo.ChangeChannel("Sawtooth-2", [](json& node) { node["type"] = 9; });
  const SQorhostRun show = demo.runner.Run({"show", demo.Config()});
  EXPECT_NE(show.out.find("9 (unknown to the plug-in)"), std::string::npos) << show.out;
  const SQorhostRun shown = demo.runner.Run({"show", "--json", demo.Config()});
  EXPECT_TRUE(std::regex_search(shown.out, std::regex(R"("type": 9,\s)"))) << shown.out;
  EXPECT_NE(shown.out.find("\"created\": false"), std::string::npos) << shown.out;

  const SQorhostRun run = demo.runner.Run({"acquire", demo.Config(), "--seconds", "2.5", "--csv", demo.runner.PathOf("out.csv")});
  EXPECT_EQ(run.exitCode, kExitSuccess) << run.err;
  EXPECT_NE(run.err.find("warning: channel " + std::to_string(id) + " 'Sawtooth-2' delivered nothing"), std::string::npos)
      << run.err;
  // Exactly one warning: the other channels delivered, and in time.
  const std::vector<std::string> lines = CQorhostRunner::LinesOf(run.err);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.find("warning") != std::string::npos; }), 1)
      << run.err;
}

// ---------------------------------------------------------------------------------------------------
// The command line.

TEST(QorhostCommandLineTest, VersionNamesQorhostTheHostLibraryAndTheModule) {
  CQorhostRunner runner;
  const SQorhostRun run = runner.Run({"--version"});
  EXPECT_EQ(run.exitCode, kExitSuccess) << run.err;
  EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(^qorhost \d+\.\d+\.\d+\r?\n)"))) << run.out;
  EXPECT_NE(run.out.find("host library RtQorApiV07.00"), std::string::npos) << run.out;
#ifdef _WIN32
  EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(module .*VarnexDemo\.Acquisition\.dll: version \d+\.\d+\.\d+\.\d+)")))
      << run.out;
#else
  EXPECT_NE(run.out.find("module "), std::string::npos) << run.out;
#endif
}

TEST(QorhostCommandLineTest, AnOutputOntoAConfigurationFileIsRefused) {
  CDemoRun demo;
  ASSERT_TRUE(demo.Ready());
  ASSERT_EQ(demo.runner.Run({"acquire", demo.Config(), "--seconds", "0.2", "--csv", demo.runner.PathOf("out.csv")}).exitCode,
            kExitSuccess);
  ASSERT_EQ(demo.runner.Run({"new", demo.runner.PathOf("other.json")}).exitCode, kExitSuccess);
  const std::string before = CQorhostRunner::ReadFile(demo.File("other.json"));
  const SQorhostRun report =
      demo.runner.Run({"report", demo.runner.PathOf("out.csv"), "--out", demo.runner.PathOf("other.json")});
  EXPECT_EQ(report.exitCode, kExitUsage);
  EXPECT_NE(report.err.find("is a configuration file"), std::string::npos) << report.err;
  const SQorhostRun acquire = demo.runner.Run({"acquire", demo.Config(), "--csv", demo.runner.PathOf("other.json")});
  EXPECT_EQ(acquire.exitCode, kExitUsage);
  EXPECT_EQ(CQorhostRunner::ReadFile(demo.File("other.json")), before);
}

TEST(QorhostCommandLineTest, AMissingFolderIsNamedAsSuch) {
  CQorhostRunner runner;
  for (const char* command : {"new", "detect", "show"}) {
    SCOPED_TRACE(command);
    const SQorhostRun run = runner.Run({command, runner.PathOf("missing/config.json")});
    EXPECT_EQ(run.exitCode, kExitFailure);
    EXPECT_NE(run.err.find("the folder " + runner.PathOf("missing") + " does not exist"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("create one with"), std::string::npos) << run.err;
  }
}

// ---------------------------------------------------------------------------------------------------
// The report of a long run: its memory depends on the channels, not on the number of samples.

#ifndef _WIN32

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsMeasurable = false;
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
constexpr bool kMemoryIsMeasurable = false;
#  else
constexpr bool kMemoryIsMeasurable = true;
#  endif
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

TEST(QorhostReportMemoryTest, TheReportOfALargeCsvStaysWithinAFixedBound) {
  if (!kMemoryIsMeasurable) GTEST_SKIP() << "AddressSanitizer reserves its shadow memory: no address-space bound to hold";
  // Four channels, a million rows, about 40 MB: a reader that keeps the file needs several times that.
  constexpr long long kRows = 1000000;
  constexpr long kBoundKiB = 64 * 1024;
  CQorhostRunner runner;
  {
    std::ofstream csv(runner.Folder() / "long.csv", std::ios::binary);
    csv << kCsvHeader << "\n";
    char line[96];
    for (long long i = 0; i < kRows; ++i) {
      const long long channel = 3 + i % 4;
      const long long ticks = 1000000LL * (i / 4);
      std::snprintf(line, sizeof line, "%lld.%07lld,%lld,%lld,Channel %lld,%lld\n", ticks / 10000000, ticks % 10000000,
                    ticks + 5000000000LL, channel, channel, (i * 7919) % 1000);
      csv << line;
    }
  }
  // The address space is limited for qorhost alone, by the shell that starts it: memory beyond the
  // bound fails qorhost's allocation, and with it the report.
  const std::string command = "ulimit -v " + std::to_string(kBoundKiB) + "; \"" + CQorhostRunner::Program() +
                              "\" report \"" + runner.PathOf("long.csv") + "\" --out \"" + runner.PathOf("long.html") +
                              "\" >\"" + runner.PathOf("report.out") + "\" 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << CQorhostRunner::ReadFile(runner.Folder() / "report.out");
  const std::string page = CQorhostRunner::ReadFile(runner.Folder() / "long.html");
  // Every channel's chart stands for all its samples.
  EXPECT_NE(page.find("\"points\":" + std::to_string(kRows / 4)), std::string::npos);
}

// A CSV of a million channels, one row each: the page lists the first channels by identifier and
// charts the first of those, and leaves the others out, counted; the memory and the page are those of
// the listed channels, not of the CSV's. Before, this took 1.98 GB and wrote a page of 76 MB.
TEST(QorhostReportMemoryTest, TheReportOfAMillionChannelsStaysWithinTheBound) {
  if (!kMemoryIsMeasurable) GTEST_SKIP() << "AddressSanitizer reserves its shadow memory: no address-space bound to hold";
  constexpr long long kChannels = 1000000;
  constexpr long kBoundKiB = 64 * 1024;
  constexpr std::size_t kPageBound = 2 * 1024 * 1024;
  CQorhostRunner runner;
  {
    std::ofstream csv(runner.Folder() / "wide.csv", std::ios::binary);
    csv << kCsvHeader << "\n";
    char line[96];
    // Identifiers from the highest down: the listed ones come last and take the places of the others.
    for (long long i = 0; i < kChannels; ++i) {
      const long long channel = kChannels - i;
      std::snprintf(line, sizeof line, "0.%07lld,%lld,%lld,Channel %lld,%lld.5\n", i % 10000000, 5000000000LL + i, channel,
                    channel, i % 100);
      csv << line;
    }
  }
  const std::string command = "ulimit -v " + std::to_string(kBoundKiB) + "; \"" + CQorhostRunner::Program() +
                              "\" report \"" + runner.PathOf("wide.csv") + "\" --out \"" + runner.PathOf("wide.html") +
                              "\" >\"" + runner.PathOf("report.out") + "\" 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << CQorhostRunner::ReadFile(runner.Folder() / "report.out");
  EXPECT_NE(CQorhostRunner::ReadFile(runner.Folder() / "report.out")
                .find("the page lists the first 4096 channels; 995904 rows of further channels are left out of it"),
            std::string::npos)
      << CQorhostRunner::ReadFile(runner.Folder() / "report.out");
  const std::string page = CQorhostRunner::ReadFile(runner.Folder() / "wide.html");
  EXPECT_LT(page.size(), kPageBound);
  EXPECT_NE(page.find("\"leftOut\":0,\"leftOutRows\":995904"), std::string::npos);
  // The lowest identifiers are listed and charted: channel 1 is, channel 4097 is not.
  EXPECT_NE(page.find("\"name\":\"Channel 1\""), std::string::npos);
  EXPECT_NE(page.find("\"Channel 4096\""), std::string::npos);
  EXPECT_EQ(page.find("\"Channel 4097\""), std::string::npos);
}

#endif

}  // namespace
