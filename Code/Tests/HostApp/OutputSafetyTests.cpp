// The real qorhost against what another user or program may have put where its outputs go: links
// (at the output, at a temporary name), read-only files, outputs that meet at one file, lock files,
// a second run writing the same file, a FIFO that nobody reads, a device that takes nothing. Every
// refusal comes before the run starts and leaves every file as it was. Tests that signal a run wait
// for the program's own output; none sleeps for a fixed time or looks at how long anything took.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#  include <sys/stat.h>
#  include <sys/sysmacros.h>
#  include <unistd.h>
#endif

#include "ChildProcess.h"
#include "QorhostRunner.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kCsvHeader = "time_s,ticks,channel,name,value";
// A CSV that a run wrote, as far as report and the refusals care.
constexpr const char* kRunCsv = "time_s,ticks,channel,name,value\n0.0000000,100,3,Sawtooth-1,0\n";

// Bounds the polls of a test that waits for output, so that a broken build ends its test.
constexpr int kPollLimit = 60000;
constexpr std::chrono::milliseconds kPollStep(5);

bool WaitForOutput(const std::filesystem::path& file, const std::regex& pattern) {
  for (int i = 0; i < kPollLimit; ++i) {
    if (std::regex_search(CQorhostRunner::ReadFile(file), pattern)) return true;
    std::this_thread::sleep_for(kPollStep);
  }
  return false;
}

void ExpectWholeCsv(const std::string& csv) {
  ASSERT_FALSE(csv.empty());
  EXPECT_EQ(csv.back(), '\n');
  const std::vector<std::string> lines = CQorhostRunner::LinesOf(csv);
  ASSERT_GT(lines.size(), 1u);
  EXPECT_EQ(lines.front(), kCsvHeader);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    ASSERT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 4) << "line " << i + 1 << ": " << lines[i];
  }
}

// A folder with the detected demo system in config.json.
class COutputFolder {
 public:
  COutputFolder() {
    m_ready = runner.Run({"new", Config()}).exitCode == 0 && runner.Run({"detect", Config()}).exitCode == 0;
  }
  bool Ready() const { return m_ready; }
  std::string Config() const { return runner.PathOf("config.json"); }
  std::filesystem::path File(const std::string& name) const { return runner.Folder() / name; }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(File(name), std::ios::binary | std::ios::trunc) << text;
  }
  std::string Read(const std::string& name) const { return CQorhostRunner::ReadFile(File(name)); }
  std::vector<std::string> Files() const {
    std::vector<std::string> files = runner.Files();
    std::sort(files.begin(), files.end());
    return files;
  }
  // A file of the test's own beside the folder, for a child's output.
  std::filesystem::path Beside(const std::string& suffix) const {
    return runner.Folder().parent_path() / (runner.Folder().filename().u8string() + suffix);
  }

  CQorhostRunner runner;

 private:
  bool m_ready = false;
};

// ---------------------------------------------------------------------------------------------------
// What is planted before the run, and what qorhost must do about it.

enum class EPlanted {
  Nothing,
  ReadOnlyOutput,        // keep.csv, mode 444 (the read-only attribute on Windows)
  RunCsv,                // run.csv, a CSV of a run, and a folder sub/
  SymbolicLinkToOutput,  // la.log -> a.log
  SymbolicLinkToRunCsv,  // run.csv, and rl.csv -> run.csv
  HardLinkToRunCsv,      // run.csv, and hl.csv, a second name of it
  LinkAtTemporaryName,   // out.csv.tmp -> victim.txt, the fixed name that outputs went through once
  NotesAtTheLock,        // notes.csv.lock, somebody's notes
  ConfigurationFarIn,    // other.json, a configuration whose "format" stands after 8 KiB
  ProfileAtTheConfiguration,  // p/preferences, a copy of config.json
};

// Where a case can be made: symbolic links and /dev/stdout are not there under wine (a hard link is
// tried, and the case skipped where it cannot be made).
enum class ETargets { Both, NativeOnly, WindowsOnly };

struct SOutputCase {
  const char* name;
  EPlanted planted;
  ETargets targets;
  // The command, split at spaces; "%NAME" is the file NAME in the test's folder.
  const char* command;
  int exitCode;
  const char* message;  // in standard error; "" when the run must succeed

  static constexpr SOutputCase Refused(const char* name, EPlanted planted, ETargets targets, const char* command,
                                       const char* message) {
    return {name, planted, targets, command, kExitUsage, message};
  }
  static constexpr SOutputCase Failed(const char* name, EPlanted planted, const char* command, const char* message) {
    return {name, planted, ETargets::Both, command, kExitFailure, message};
  }
  static constexpr SOutputCase Written(const char* name, EPlanted planted, ETargets targets, const char* command) {
    return {name, planted, targets, command, kExitSuccess, ""};
  }
};

// The arguments of a case, with the folder's paths.
std::vector<std::string> ArgumentsOf(const SOutputCase& c, const COutputFolder& folder) {
  std::vector<std::string> arguments;
  std::istringstream words(c.command);
  for (std::string word; words >> word;) arguments.push_back(word[0] == '%' ? folder.runner.PathOf(word.substr(1)) : word);
  return arguments;
}

void PrintTo(const SOutputCase& c, std::ostream* out) { *out << c.name; }

constexpr SOutputCase kOutputCases[] = {
    SOutputCase::Refused("ReadOnlyOutput", EPlanted::ReadOnlyOutput, ETargets::Both,
                         "acquire %config.json --simulated --seconds 0.1 --csv %keep.csv",
                         "keep.csv is read-only; nothing was written"),
    SOutputCase::Refused("LockFileOfTheConfiguration", EPlanted::Nothing, ETargets::Both,
                         "acquire %config.json --simulated --seconds 0.1 --csv %config.json.lock",
                         "config.json.lock: is the lock file of "),
    SOutputCase::Refused("LockFileOfAnotherOutput", EPlanted::Nothing, ETargets::Both,
                         "acquire %config.json --simulated --seconds 0.1 --csv %x.csv --candump %x.csv.lock",
                         "x.csv.lock: is the lock file of --csv "),
    SOutputCase::Refused("OneNewFileSpelledTwice", EPlanted::RunCsv, ETargets::Both,
                         "acquire %config.json --simulated --seconds 0.1 --csv %new.csv --pcap %sub/../new.csv",
                         "--csv and --pcap name the same file"),
    SOutputCase::Refused("OutputsMeetThroughALink", EPlanted::SymbolicLinkToOutput, ETargets::NativeOnly,
                         "acquire %config.json --simulated --seconds 0.1 --candump %a.log --pcap %la.log",
                         "--candump and --pcap name the same file"),
    SOutputCase::Refused("ReportOverItsInputThroughALink", EPlanted::SymbolicLinkToRunCsv, ETargets::NativeOnly,
                         "report %rl.csv --out %run.csv", "the CSV and --out name the same file"),
    SOutputCase::Refused("ReportOverItsInputThroughAHardLink", EPlanted::HardLinkToRunCsv, ETargets::Both,
                         "report %hl.csv --out %run.csv", "the CSV and --out name the same file"),
    SOutputCase::Refused("StandardOutputTwice", EPlanted::Nothing, ETargets::NativeOnly,
                         "acquire %config.json --simulated --seconds 0.1 --csv /dev/stdout --report -",
                         "--csv and --report name the same file"),
    SOutputCase::Refused("SomebodysFileAtTheLocksName", EPlanted::NotesAtTheLock, ETargets::Both,
                         "acquire %config.json --simulated --seconds 0.1 --csv %notes.csv",
                         "notes.csv.lock is not a lock of qorhost; nothing was written"),
    SOutputCase::Refused("AConfigurationWhoseFormatStandsLate", EPlanted::ConfigurationFarIn, ETargets::Both,
                         "acquire %config.json --simulated --seconds 0.1 --csv %other.json",
                         "other.json: is a configuration file, which an output would replace"),
    SOutputCase::Refused("TheConfigurationAsAFileOfTheProfile", EPlanted::ProfileAtTheConfiguration, ETargets::Both,
                         "describe %p/preferences --wireshark %p",
                         "the configuration and --wireshark (its preferences) name the same file"),
    SOutputCase::Failed("ControlCharactersOfAPathAreEscaped", EPlanted::Nothing,
                        "acquire %config.json --simulated --seconds 0.1 --csv %a\x1b[2Jb/x.csv", "a\\x1B[2Jb"),
    SOutputCase::Failed("ControlCharactersOfTheReportsInputAreEscaped", EPlanted::Nothing,
                        "report %a\x1b]0;t\x07.csv --out %r.html", "a\\x1B]0;t\\x07.csv: cannot be read"),
    SOutputCase::Failed("ATrailingSlashOnAFile", EPlanted::RunCsv,
                        "acquire %config.json --simulated --seconds 0.1 --csv %run.csv/", "Not a directory"),
    SOutputCase::Refused("OneNewFileSpelledAsWindowsResolvesIt", EPlanted::Nothing, ETargets::WindowsOnly,
                         "acquire %config.json --simulated --seconds 0.1 --csv %new.csv. --report %NEW.csv",
                         "--csv and --report name the same file"),
    SOutputCase::Refused("AReservedDeviceName", EPlanted::Nothing, ETargets::WindowsOnly,
                         "acquire %config.json --simulated --seconds 0.1 --csv %nul.csv",
                         "nul.csv: not written: it is the device name NUL of Windows"),
    SOutputCase::Written("LinkAtTheOldTemporaryName", EPlanted::LinkAtTemporaryName, ETargets::NativeOnly,
                         "acquire %config.json --simulated --seconds 0.1 --csv %out.csv"),
};

// Plants what the case needs; false, with why, where it cannot be made here.
bool Plant(EPlanted planted, const COutputFolder& folder, std::string& why) {
  namespace fs = std::filesystem;
  std::error_code error;
  switch (planted) {
    case EPlanted::Nothing:
      return true;
    case EPlanted::ReadOnlyOutput:
      folder.Write("keep.csv", "kept\n");
      fs::permissions(folder.File("keep.csv"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      return true;
    case EPlanted::RunCsv:
      folder.Write("run.csv", kRunCsv);
      fs::create_directory(folder.File("sub"));
      return true;
    case EPlanted::SymbolicLinkToOutput:
      folder.Write("a.log", "a\n");
      fs::create_symlink("a.log", folder.File("la.log"), error);
      break;
    case EPlanted::SymbolicLinkToRunCsv:
      folder.Write("run.csv", kRunCsv);
      fs::create_symlink("run.csv", folder.File("rl.csv"), error);
      break;
    case EPlanted::HardLinkToRunCsv:
      folder.Write("run.csv", kRunCsv);
      fs::create_hard_link(folder.File("run.csv"), folder.File("hl.csv"), error);
      break;
    case EPlanted::LinkAtTemporaryName:
      folder.Write("victim.txt", "the victim's bytes\n");
      fs::create_symlink("victim.txt", folder.File("out.csv.tmp"), error);
      break;
    case EPlanted::NotesAtTheLock:
      folder.Write("notes.csv.lock", "my notes\n");
      return true;
    case EPlanted::ConfigurationFarIn:
      folder.Write("other.json", "{\"padding\":\"" + std::string(8192, ' ') + "\",\"format\":\"RtQorConfiguration\"}");
      return true;
    case EPlanted::ProfileAtTheConfiguration:
      fs::create_directory(folder.File("p"));
      fs::copy_file(folder.File("config.json"), folder.File("p/preferences"));
      return true;
  }
  if (error) why = "cannot be planted here: " + error.message();
  return !error;
}

class QorhostOutputSafetyTest : public testing::TestWithParam<SOutputCase> {};

TEST_P(QorhostOutputSafetyTest, IsRefusedBeforeTheRunAndLeavesEveryFileAsItWas) {
  const SOutputCase& c = GetParam();
#ifdef _WIN32
  if (c.targets == ETargets::NativeOnly) GTEST_SKIP() << "wine makes no links and has no /dev/stdout";
#else
  if (c.targets == ETargets::WindowsOnly) GTEST_SKIP() << "names that only Windows resolves so";
#endif
  COutputFolder folder;
  ASSERT_TRUE(folder.Ready());
  std::string why;
  if (!Plant(c.planted, folder, why)) GTEST_SKIP() << why;
  const std::vector<std::string> before = folder.Files();
  std::vector<std::string> contents;
  for (const std::string& name : before) contents.push_back(folder.Read(name));

  const SQorhostRun run = folder.runner.Run(ArgumentsOf(c, folder));
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
  if (c.exitCode == kExitSuccess) {
    // The output is a file of its own, and what the link led to is untouched.
    EXPECT_FALSE(std::filesystem::is_symlink(folder.File("out.csv")));
    ExpectWholeCsv(folder.Read("out.csv"));
    EXPECT_EQ(folder.Read("victim.txt"), "the victim's bytes\n");
    EXPECT_TRUE(std::filesystem::is_symlink(folder.File("out.csv.tmp"))) << "somebody else's link is left alone";
    return;
  }
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "no control character reaches the terminal";
  EXPECT_EQ(run.out.find("Acquiring"), std::string::npos) << "nothing started: " << run.out;
  EXPECT_EQ(folder.Files(), before) << "no file made, none removed";
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(folder.Read(before[i]), contents[i]) << before[i];
  if (c.planted == EPlanted::ReadOnlyOutput) {
    std::filesystem::permissions(folder.File("keep.csv"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, QorhostOutputSafetyTest, testing::ValuesIn(kOutputCases),
                         [](const testing::TestParamInfo<SOutputCase>& info) { return std::string(info.param.name); });

// A channel's record file is an input of the run: no output replaces it.
TEST(QorhostOutputSafetyInputTest, AnOutputOntoAChannelsRecordFileIsRefused) {
  COutputFolder folder;
  ASSERT_TRUE(folder.Ready());
  nlohmann::json file = nlohmann::json::parse(folder.Read("config.json"));
  nlohmann::json& channel = file["systems"][0]["children"][0]["children"][0];
  channel["parameters"]["fileName"] = folder.runner.PathOf("records.bin");
  folder.Write("config.json", file.dump(2));
  folder.Write("records.bin", "the records");
  std::filesystem::create_directory(folder.File("sub"));
  const SQorhostRun run = folder.runner.Run({"acquire", folder.Config(), "--simulated", "--seconds", "0.1", "--pcap",
                                             folder.runner.PathOf("sub/../records.bin")});
  EXPECT_EQ(run.exitCode, kExitUsage) << run.err;
  EXPECT_NE(run.err.find("records.bin: is the record file of channel " + std::to_string(channel["id"].get<int>())),
            std::string::npos)
      << run.err;
  EXPECT_EQ(folder.Read("records.bin"), "the records");
}

// ---------------------------------------------------------------------------------------------------
// Two runs on one output: the second is refused up front, and the file is the first run's alone.

TEST(QorhostOutputLockTest, ASecondRunOnTheSameOutputIsRefusedWithTheFirstRunsPid) {
  COutputFolder folder;
  ASSERT_TRUE(folder.Ready());
  const std::filesystem::path out = folder.Beside(".first.out");
  const std::filesystem::path err = folder.Beside(".first.err");
  int firstExit = -1;
  SQorhostRun second;
  {
    CChildProcess first(CQorhostRunner::Program(),
                        {"acquire", folder.Config(), "--seconds", "3", "--csv", folder.runner.PathOf("shared.csv")}, out,
                        err);
    ASSERT_TRUE(WaitForOutput(out, std::regex("Acquiring for")));
    second = folder.runner.Run(
        {"acquire", folder.Config(), "--simulated", "--seconds", "1", "--csv", folder.runner.PathOf("shared.csv")});
    if (CChildProcess::CanInterrupt()) first.Interrupt();
    firstExit = first.Wait();
  }
  const std::string printed = CQorhostRunner::ReadFile(out) + CQorhostRunner::ReadFile(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  EXPECT_EQ(second.exitCode, kExitUsage) << second.out << second.err;
  EXPECT_TRUE(std::regex_search(second.err, std::regex("shared\\.csv is being written by another program \\(pid [0-9]+\\); "
                                                       "nothing was written")))
      << second.err;
  EXPECT_EQ(second.out.find("Acquiring"), std::string::npos) << second.out;
  EXPECT_EQ(firstExit, kExitSuccess) << printed;
  ExpectWholeCsv(folder.Read("shared.csv"));
  EXPECT_EQ(folder.Files(), (std::vector<std::string>{"config.json", "shared.csv"})) << "no lock file stays";
}

// ---------------------------------------------------------------------------------------------------
// report's inputs at their edges.

// A run without channels (a demo system without modules) wrote the CSV's header only; its report is
// a page, as acquire --report's was.
TEST(QorhostReportInputTest, TheCsvOfARunWithoutChannelsGivesThePageAcquireGave) {
  COutputFolder folder;
  const std::string empty = folder.runner.PathOf("empty.json");
  std::ofstream(empty, std::ios::binary) << R"({"format": "RtQorConfiguration", "version": 1, "systems": [
    {"driver": "44454D4F-0001-151A-4445-4D4F2D514F52", "kind": 16, "type": 1, "id": 1, "name": "Demo system",
     "active": true, "children": []}]})";
  const SQorhostRun acquire = folder.runner.Run({"acquire", empty, "--simulated", "--seconds", "1", "--csv",
                                                 folder.runner.PathOf("empty.csv"), "--report",
                                                 folder.runner.PathOf("acquire.html")});
  ASSERT_EQ(acquire.exitCode, kExitSuccess) << acquire.err;
  EXPECT_EQ(folder.Read("empty.csv"), std::string(kCsvHeader) + "\n");
  const SQorhostRun report =
      folder.runner.Run({"report", folder.runner.PathOf("empty.csv"), "--out", folder.runner.PathOf("report.html")});
  EXPECT_EQ(report.exitCode, kExitSuccess) << report.err;
  EXPECT_NE(folder.Read("report.html").find("</html>"), std::string::npos);
}

// --config without some of the CSV's channels: their rows are left out, and the message says which.
TEST(QorhostReportInputTest, RowsOfChannelsTheConfigurationLacksAreCountedAndNamed) {
  COutputFolder folder;
  ASSERT_TRUE(folder.Ready());
  folder.Write("run.csv", std::string(kRunCsv) + "0.0000000,100,999,Extra\x1b,1\n0.0100000,100100,999,Extra\x1b,2\n");
  const SQorhostRun run = folder.runner.Run({"report", folder.runner.PathOf("run.csv"), "--config", folder.Config(),
                                             "--out", folder.runner.PathOf("r.html")});
  EXPECT_EQ(run.exitCode, kExitSuccess) << run.err;
  EXPECT_NE(run.err.find("2 rows left out: " + folder.Config() + " does not hold channel 999 (Extra\\x1B)"),
            std::string::npos)
      << run.err;
}

#ifndef _WIN32

// ---------------------------------------------------------------------------------------------------
// A FIFO that nobody reads: the run waits for a reader, and every stop signal ends the wait.

struct SWaitSignalCase {
  const char* name;
  int signal;
  int exitCode;
  const char* stoppedBy;
};

void PrintTo(const SWaitSignalCase& c, std::ostream* out) { *out << c.name; }

class QorhostFifoWaitTest : public testing::TestWithParam<SWaitSignalCase> {};

TEST_P(QorhostFifoWaitTest, EndsAtAStopSignalWithItsExitCode) {
  const SWaitSignalCase& c = GetParam();
  COutputFolder folder;
  ASSERT_TRUE(folder.Ready());
  ASSERT_EQ(::mkfifo(folder.File("f").c_str(), 0600), 0);
  const std::filesystem::path out = folder.Beside(".fifo.out");
  const std::filesystem::path err = folder.Beside(".fifo.err");
  int exitCode = -1;
  {
    CChildProcess child(CQorhostRunner::Program(),
                        {"acquire", folder.Config(), "--simulated", "--seconds", "10", "--csv", folder.runner.PathOf("out.csv"),
                         "--candump", folder.runner.PathOf("f")},
                        out, err);
    EXPECT_TRUE(WaitForOutput(out, std::regex("waiting for a reader of .*/f")));
    child.Signal(c.signal);
    exitCode = child.Wait();
  }
  const std::string errors = CQorhostRunner::ReadFile(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  EXPECT_EQ(exitCode, c.exitCode) << errors;
  EXPECT_NE(errors.find(std::string("stopped by ") + c.stoppedBy + " while waiting for a reader of "), std::string::npos)
      << errors;
  EXPECT_EQ(folder.Files(), (std::vector<std::string>{"config.json", "f"})) << "nothing of the CSV stays";
}

const SWaitSignalCase kWaitSignalCases[] = {
    {"CtrlC", SIGINT, 130, "Ctrl-C"},
    {"Sigterm", SIGTERM, 143, "SIGTERM"},
    {"Sighup", SIGHUP, 129, "SIGHUP"},
};

INSTANTIATE_TEST_SUITE_P(Signals, QorhostFifoWaitTest, testing::ValuesIn(kWaitSignalCases),
                         [](const testing::TestParamInfo<SWaitSignalCase>& info) { return std::string(info.param.name); });

// Without --config the CSV is read twice; a FIFO cannot be, and is refused instead of giving an empty
// page.
TEST(QorhostReportInputTest, ACsvThatCannotBeReadTwiceIsRefusedWithoutConfig) {
  COutputFolder folder;
  ASSERT_EQ(::mkfifo(folder.File("in.csv").c_str(), 0600), 0);
  std::thread writer([&] { std::ofstream(folder.File("in.csv"), std::ios::binary) << kRunCsv; });
  const SQorhostRun run =
      folder.runner.Run({"report", folder.runner.PathOf("in.csv"), "--out", folder.runner.PathOf("r.html")});
  writer.join();
  EXPECT_EQ(run.exitCode, kExitFailure) << run.err;
  EXPECT_NE(run.err.find("in.csv: cannot be read a second time"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(folder.File("r.html")));
}

// A report that the device refuses at the end: the reason is the system's, and the closing lines say
// that the CSV is whole.
TEST(QorhostOutputFailureTest, AFailureAtTheEndNamesTheFileAndItsReasonAndTheWholeFiles) {
  COutputFolder folder;
  ASSERT_TRUE(folder.Ready());
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const SQorhostRun run = folder.runner.Run(
      {"acquire", folder.Config(), "--simulated", "--seconds", "2", "--csv", folder.runner.PathOf("x.csv"), "--report",
       "/dev/full"});
  EXPECT_EQ(run.exitCode, kExitFailure) << run.out << run.err;
  EXPECT_NE(run.err.find("/dev/full: writing failed: No space left on device"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("/dev/full is not complete; the other files are whole"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("end early"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("Wrote " + folder.runner.PathOf("x.csv") + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Summary of 2 s of simulated time"), std::string::npos) << run.out;
  ExpectWholeCsv(folder.Read("x.csv"));
}

#endif

// ---------------------------------------------------------------------------------------------------
// Leftovers and devices

// The rows of an npz archive wait in a spill file named as the archive's temporary files are: the
// spill file of a killed run is removed by the next run that writes the archive.
TEST(QorhostOutputLeftoverTest, TheSpillFileOfAKilledNpzRunIsRemovedByTheNextRun) {
  COutputFolder folder;
  ASSERT_TRUE(folder.Ready());
  folder.Write("run.npz.save-0123456789ab.tmp", "the rows of a killed run");
  const SQorhostRun run = folder.runner.Run(
      {"acquire", folder.Config(), "--simulated", "--seconds", "0.1", "--npz", folder.runner.PathOf("run.npz")});
  ASSERT_EQ(run.exitCode, kExitSuccess) << run.err;
  EXPECT_EQ(folder.Files(), (std::vector<std::string>{"config.json", "run.npz"}));
}

#ifndef _WIN32
TEST(QorhostOutputLeftoverTest, ABlockDeviceIsRefusedBeforeTheRun) {
  COutputFolder folder;
  ASSERT_TRUE(folder.Ready());
  if (::mknod(folder.File("disk").c_str(), S_IFBLK | 0600, makedev(7, 251)) != 0) {
    GTEST_SKIP() << "making a device needs root";
  }
  const SQorhostRun run = folder.runner.Run(
      {"acquire", folder.Config(), "--simulated", "--seconds", "0.1", "--csv", folder.runner.PathOf("disk")});
  EXPECT_EQ(run.exitCode, kExitUsage) << run.err;
  EXPECT_NE(run.err.find("disk: not written: it is a block device, which is not written"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("Wrote"), std::string::npos) << run.out;
}
#endif

}  // namespace
