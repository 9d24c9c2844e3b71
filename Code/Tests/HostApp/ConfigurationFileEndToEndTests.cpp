// The configuration file under qorhost as users meet it: two steps at once on one file, a read-only
// file, identifiers running out, a system past the host's channel count, a symbolic link, a FIFO. Each
// run ends with the user's change in the file or with the host library's refusal on the error
// output, never both lost and exit code 0.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "QorhostRunner.h"

#ifndef _WIN32
#  include <sys/stat.h>
#endif

namespace {

using json = nlohmann::json;

const char* const kEmptyConfiguration = R"({"format": "RtQorConfiguration", "version": 1, "systems": []})";

// What the demo driver's detection adds: one system (and its nodes).
constexpr std::size_t kSystemsPerDetection = 1;

json SystemsOf(const std::filesystem::path& file) { return json::parse(CQorhostRunner::ReadFile(file)).at("systems"); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A demo system of one periodic module with count sawtooth channels and an output module with two
// outputs, written compact: past 65533 sawtooth channels its outputs are past the host's 16-bit count.
std::string SystemOfSawtooths(uint32_t count) {
  std::string channels;
  uint32_t id = 3;
  for (uint32_t i = 0; i < count; ++i) {
    channels += (i == 0 ? R"({"kind":48,"type":3,"id":)" : R"(,{"kind":48,"type":3,"id":)") + std::to_string(id++) + "}";
  }
  const std::string outputs = R"({"kind":48,"type":5,"id":)" + std::to_string(id + 1) + R"(},{"kind":48,"type":6,"id":)" +
                              std::to_string(id + 2) + "}";
  return R"({"format":"RtQorConfiguration","version":1,"systems":[{"driver":"44454D4F-0001-151A-4445-4D4F2D514F52",)"
         R"("kind":16,"type":1,"id":1,"name":"Demo system","children":[{"kind":33,"type":1,"id":2,"children":[)" +
         channels + R"(]},{"kind":33,"type":2,"id":)" + std::to_string(id) + R"(,"children":[)" + outputs + "]}]}]}";
}

}  // namespace

TEST(QorhostConfigurationFileTest, TwoDetectionsAtOnceOnOneFileBothEndUpInIt) {
  CQorhostRunner runner;
  ASSERT_EQ(runner.Run({"new", runner.PathOf("config.json")}).exitCode, 0);
  // Without the lock both would load the empty file and the later save would drop the earlier's system.
  const std::filesystem::path logs = runner.Folder().parent_path();
  const std::string stem = runner.Folder().filename().u8string();
  int first = -1;
  int second = -1;
  {
    CChildProcess a(CQorhostRunner::Program(), {"detect", runner.PathOf("config.json")}, logs / (stem + ".a.out"),
                    logs / (stem + ".a.err"));
    CChildProcess b(CQorhostRunner::Program(), {"detect", runner.PathOf("config.json")}, logs / (stem + ".b.out"),
                    logs / (stem + ".b.err"));
    first = a.Wait();
    second = b.Wait();
  }
  const std::string errors = CQorhostRunner::ReadFile(logs / (stem + ".a.err")) + CQorhostRunner::ReadFile(logs / (stem + ".b.err"));
  for (const char* suffix : {".a.out", ".a.err", ".b.out", ".b.err"}) std::filesystem::remove(logs / (stem + suffix));
  EXPECT_EQ(first, 0) << errors;
  EXPECT_EQ(second, 0) << errors;
  EXPECT_EQ(SystemsOf(runner.Folder() / "config.json").size(), 2 * kSystemsPerDetection);
  // Neither a lock file nor a temporary file stays behind.
  EXPECT_EQ(runner.Files(), std::vector<std::string>{"config.json"});
}

struct SRefusedStepCase {
  const char* name;
  const char* command;
  std::string configuration;
  std::function<void(const std::filesystem::path&)> prepare;
  const char* message;  // after "<path>" in the error output
  int exitCode;
};

void MakeReadOnly(const std::filesystem::path& file) {
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
}

void PrintTo(const SRefusedStepCase& c, std::ostream* out) { *out << c.name; }

class QorhostRefusedStepTest : public testing::TestWithParam<SRefusedStepCase> {};

TEST_P(QorhostRefusedStepTest, FailsWithTheLibrarysReasonAndLeavesTheFileAsItWas) {
  const SRefusedStepCase& c = GetParam();
  CQorhostRunner runner;
  const std::filesystem::path file = runner.Folder() / "config.json";
  std::ofstream(file, std::ios::binary) << c.configuration;
  if (c.prepare) c.prepare(file);
  const std::string before = CQorhostRunner::ReadFile(file);

  const SQorhostRun run = runner.Run({c.command, runner.PathOf("config.json")});
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  // A file the step cannot save is refused before the step: no step's progress is shown.
  if (c.exitCode == 2) {
    EXPECT_EQ(run.out, "");
  }
  EXPECT_TRUE(Contains(run.err, runner.PathOf("config.json") + c.message)) << run.err;
  EXPECT_EQ(CQorhostRunner::ReadFile(file), before);
  EXPECT_EQ(runner.Files(), std::vector<std::string>{"config.json"});
  std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, QorhostRefusedStepTest,
    testing::Values(
        // Every command that saves the configuration says so before its step starts (exit 2).
        SRefusedStepCase{"ReadOnlyDetect", "detect", kEmptyConfiguration, MakeReadOnly,
                         " is read-only, and qorhost detect saves the configuration (its DetectHardware step does)",
                         2},
        SRefusedStepCase{"ReadOnlyInit", "init", kEmptyConfiguration, MakeReadOnly,
                         " is read-only, and qorhost init saves the configuration (its InitHardware step does)", 2},
        SRefusedStepCase{"ReadOnlyAcquire", "acquire", kEmptyConfiguration, MakeReadOnly,
                         " is read-only, and qorhost acquire saves the configuration (its InitHardware step does)",
                         2},
        // The host counts a system's channels in 16 bits: the outputs would deliver nothing.
        SRefusedStepCase{"PastTheChannelLimitDetect", "detect", SystemOfSawtooths(65535), nullptr,
                         ": the system \"Demo system\" (id 1) holds 65537 channels; a system holds at most 65535", 1},
        SRefusedStepCase{"PastTheChannelLimitAcquire", "acquire", SystemOfSawtooths(65535), nullptr,
                         ": the system \"Demo system\" (id 1) holds 65537 channels; a system holds at most 65535", 1},
        // A foreign system holds 4294967290: the demo system needs more identifiers than are left.
        SRefusedStepCase{"IdentifiersUsedUp", "detect",
                         R"({"format": "RtQorConfiguration", "version": 1, "systems": [{"driver": "0BADCAFE-0002-0000-0000-00000000B0B0", "kind": 16, "type": 1, "id": 4294967290}]})",
                         nullptr, ": not saved: a node could not be made because every node identifier", 1}),
    [](const testing::TestParamInfo<SRefusedStepCase>& info) { return std::string(info.param.name); });

TEST(QorhostConfigurationFileTest, DetectionThroughASymbolicLinkChangesItsTargetAndKeepsTheLink) {
  CQorhostRunner runner;
  std::filesystem::create_directories(runner.Folder() / "real");
  std::ofstream(runner.Folder() / "real" / "config.json", std::ios::binary) << kEmptyConfiguration;
  std::error_code error;
  std::filesystem::create_symlink(runner.Folder() / "real" / "config.json", runner.Folder() / "config.json", error);
  if (error) GTEST_SKIP() << "symbolic links cannot be made here: " << error.message();

  const SQorhostRun run = runner.Run({"detect", runner.PathOf("config.json")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_symlink(runner.Folder() / "config.json"));
  EXPECT_EQ(SystemsOf(runner.Folder() / "real" / "config.json").size(), kSystemsPerDetection);
}

TEST(QorhostConfigurationFileTest, ShowRefusesAFifoAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows file systems hold no FIFOs";
#else
  CQorhostRunner runner;
  ASSERT_EQ(::mkfifo(runner.PathOf("config.json").c_str(), 0644), 0);
  const SQorhostRun run = runner.Run({"show", runner.PathOf("config.json")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, runner.PathOf("config.json") + ": cannot be read: a FIFO, not a regular file")) << run.err;
#endif
}
