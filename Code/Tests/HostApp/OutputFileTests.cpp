#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "HostError.h"
#include "OutputFile.h"

namespace {

class OutputFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device entropy;
    folder = std::filesystem::temp_directory_path() / ("qorhost-output-" + std::to_string(entropy()));
    std::filesystem::create_directories(folder);
    target = folder / "out.csv";
    std::ofstream(target) << "earlier\n";
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::string Content() const {
    std::ifstream file(target);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  std::size_t FileCount() const {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
    return count;
  }

  std::filesystem::path folder;
  std::filesystem::path target;
};

TEST_F(OutputFileTest, ReplacesTheTargetOnlyWhenCommitted) {
  {
    COutputFile file(target.u8string());
    file.Stream() << "new\n";
    EXPECT_EQ(Content(), "earlier\n") << "the target is untouched while writing";
    file.Commit();
  }
  EXPECT_EQ(Content(), "new\n");
  EXPECT_EQ(FileCount(), 1u);
}

TEST_F(OutputFileTest, AFileNeverCommittedLeavesNothingBehind) {
  {
    COutputFile file(target.u8string());
    file.Stream() << "half";
  }
  EXPECT_EQ(Content(), "earlier\n");
  EXPECT_EQ(FileCount(), 1u);
}

TEST_F(OutputFileTest, AFolderThatDoesNotExistIsAnErrorNamingTheFile) {
  const std::string path = (folder / "missing" / "out.csv").u8string();
  try {
    COutputFile file(path);
    FAIL() << "created";
  } catch (const CHostError& error) {
    EXPECT_EQ(error.Code(), EExitCode::Failure);
    EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
  }
}

}  // namespace
