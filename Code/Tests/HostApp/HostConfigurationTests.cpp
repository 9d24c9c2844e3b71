// Why qorhost cannot reach a configuration file: the system's own reason, and qorhost new offered
// only for a file that is really missing; and a configuration that a step could not save, refused
// before the step.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "HostConfiguration.h"
#include "HostError.h"
#include "OtherUser.h"

namespace {

const char* const kEmptyConfiguration = R"({"format": "RtQorConfiguration", "version": 1, "systems": []})";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What CHostConfiguration::Load ended with: "loaded", or the message of its error.
std::string LoadOutcome(const std::string& path) {
  try {
    CHostConfiguration::Load(path);
    return "loaded";
  } catch (const CHostError& error) {
    return error.what();
  }
}

// Who tries to load the file.
enum class EUser { This, Other };

struct SUnreachableCase {
  const char* name;
  const char* file;  // in the test's folder
  // Sets the folder up; an empty text, or why this case cannot be set up here.
  std::function<std::string(const std::filesystem::path& folder)> prepare;
  EUser user;
  const char* reason;  // after "<path>: "
};

void PrintTo(const SUnreachableCase& c, std::ostream* out) { *out << c.name; }

// A fresh folder of the test's own.
class HostConfigurationTest : public testing::Test {
 protected:
  void SetUp() override {
    static const unsigned run = std::random_device()();
    static unsigned counter = 0;
    m_folder = std::filesystem::temp_directory_path() / ("qorhost-reach-" + std::to_string(run) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(m_folder);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::permissions(m_folder / "closed", std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_folder, ignored);
  }
  std::filesystem::path m_folder;
};

class UnreachableConfigurationTest : public HostConfigurationTest,
                                     public testing::WithParamInterface<SUnreachableCase> {};

TEST_P(UnreachableConfigurationTest, IsRefusedWithTheSystemsReason) {
  const SUnreachableCase& c = GetParam();
  const std::string skip = c.prepare(m_folder);
  if (!skip.empty()) GTEST_SKIP() << skip;
  const std::string path = (m_folder / c.file).u8string();
  std::string outcome;
  if (c.user == EUser::Other) {
    std::string why;
    if (!COtherUser::Available(why)) GTEST_SKIP() << why;
    ASSERT_TRUE(COtherUser::Run([&path] { return LoadOutcome(path); }, outcome, why)) << why;
  } else {
    outcome = LoadOutcome(path);
  }
  EXPECT_TRUE(Contains(outcome, path + ": " + c.reason)) << outcome;
  // qorhost new only where the reason is the missing file.
  EXPECT_EQ(Contains(outcome, "qorhost new"), Contains(c.reason, "qorhost new")) << outcome;
}

std::string MakeLoop(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_symlink("b.json", folder / "a.json", error);
  if (!error) std::filesystem::create_symlink("a.json", folder / "b.json", error);
  return error ? "symbolic links cannot be made here: " + error.message() : std::string();
}

std::string MakeClosedFolder(const std::filesystem::path& folder) {
  // The folder of the test is open to the other user; the one inside it is closed to all but its owner.
  std::filesystem::permissions(folder, std::filesystem::perms::all);
  std::filesystem::create_directory(folder / "closed");
  std::ofstream(folder / "closed" / "config.json") << kEmptyConfiguration;
  std::filesystem::permissions(folder / "closed", std::filesystem::perms::owner_all);
  return std::string();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreachableConfigurationTest,
    testing::Values(
        SUnreachableCase{"Missing", "config.json", [](const std::filesystem::path&) { return std::string(); },
                         EUser::This,
                         "there is no such configuration file; create one with: qorhost new "},
        SUnreachableCase{"LoopOfLinks", "a.json", MakeLoop, EUser::This, "cannot be read: Too many levels of symbolic links"},
        SUnreachableCase{"FolderNotToBeEntered", "closed/config.json", MakeClosedFolder, EUser::Other,
                         "cannot be read: Permission denied"}),
    [](const testing::TestParamInfo<SUnreachableCase>& info) { return std::string(info.param.name); });

TEST_F(HostConfigurationTest, AFolderTheUserMayNotWriteIsRefusedBeforeAStepThatSaves) {
  std::string why;
  if (!COtherUser::Available(why)) GTEST_SKIP() << why;
  // The file is everybody's to write, its folder only its owner's: the new file of a save cannot be made.
  std::filesystem::permissions(m_folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
  const std::filesystem::path file = m_folder / "config.json";
  std::ofstream(file) << kEmptyConfiguration;
  std::filesystem::permissions(file, std::filesystem::perms::all & ~(std::filesystem::perms::owner_exec |
                                                                    std::filesystem::perms::group_exec |
                                                                    std::filesystem::perms::others_exec));
  const std::string path = file.u8string();
  std::string outcome;
  ASSERT_TRUE(COtherUser::Run(
      [&path] {
        try {
          CHostConfiguration::RequireWritable(path, "acquire", "InitHardware");
          return std::string("writable");
        } catch (const CHostError& error) {
          return std::to_string(static_cast<int>(error.Code())) + " " + error.what();
        }
      },
      outcome, why))
      << why;
  EXPECT_EQ(outcome, "2 " + path + ": its folder " + m_folder.u8string() +
                         " may not be written, and qorhost acquire saves the configuration (its InitHardware step does, "
                         "by writing a new file there); make the folder writable, or run the command on a copy in a "
                         "writable folder");
  // The owner may write both.
  EXPECT_NO_THROW(CHostConfiguration::RequireWritable(path, "acquire", "InitHardware"));
}

}  // namespace
