#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "BlockBuffer.h"
#include "HostError.h"
#include "OutputBuffer.h"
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

// After a failed write the file keeps the records that reached it whole, and is renamed.
TEST_F(OutputFileTest, WhatWasWrittenIsCutAfterTheLastWholeRecord) {
  {
    COutputFile file(target.u8string(), ERecordEnd::Line);
    file.Stream() << "header\nrow 1\nrow 2 is cut sh";
    EXPECT_TRUE(file.CommitWhatWasWritten());
  }
  EXPECT_EQ(Content(), "header\nrow 1\n");

  // pcapng: blocks of 12 and 16 bytes, their length in the second word, then a cut block.
  const std::filesystem::path pcap = folder / "out.pcapng";
  {
    COutputFile file(pcap.u8string(), ERecordEnd::PcapngBlock);
    const unsigned char blocks[] = {1, 0, 0, 0, 12, 0, 0, 0, 12, 0, 0, 0,
                                    6, 0, 0, 0, 16, 0, 0, 0, 9, 9, 9, 9, 16, 0, 0, 0,
                                    6, 0, 0, 0, 32, 0, 0, 0, 1, 2};
    file.Stream().write(reinterpret_cast<const char*>(blocks), sizeof blocks);
    EXPECT_TRUE(file.CommitWhatWasWritten());
  }
  EXPECT_EQ(std::filesystem::file_size(pcap), 28u);

  // A document of use only complete is removed, and the earlier file stays.
  const std::filesystem::path report = folder / "report.html";
  std::ofstream(report) << "earlier report";
  {
    COutputFile file(report.u8string(), ERecordEnd::WholeFile);
    file.Stream() << "<html><body>cut";
    EXPECT_FALSE(file.CommitWhatWasWritten());
  }
  std::ifstream kept(report);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "earlier report");
  EXPECT_EQ(FileCount(), 3u) << "no temporary file";
}

// The samples marked in a stream: a cut file tells the last sample it holds whole, whether the bytes
// were handed on already or still lay in the buffer; a sample that wrote nothing ends with the one
// before it and takes that one's mark. The marks stay until the drain forgets them; of those it
// forgets, the last is kept, so that a cut there still finds its sample.
TEST(OutputBufferTest, TheLastSampleWithinACutIsTheLastMarkedBeforeIt) {
  std::FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  {
    COutputBuffer buffer(sink);
    std::ostream out(&buffer);
    int64_t ticks = 0;
    EXPECT_FALSE(buffer.LastSampleWithin(100, ticks)) << "nothing marked";
    out << "aa\n";
    buffer.MarkSample(1, 10);
    out << "bb\n";
    buffer.MarkSample(2, 20);
    buffer.MarkSample(3, 30);  // wrote nothing
    EXPECT_EQ(buffer.HandedOnThrough(), 0u);
    ASSERT_TRUE(buffer.Flush());
    EXPECT_EQ(buffer.HandedOnThrough(), 3u);
    out << "cc\n";
    buffer.MarkSample(4, 40);
    EXPECT_EQ(buffer.HandedOnThrough(), 3u) << "the fourth row is in the buffer";
    ASSERT_TRUE(buffer.LastSampleWithin(6, ticks));
    EXPECT_EQ(ticks, 30);
    ASSERT_TRUE(buffer.LastSampleWithin(9, ticks));
    EXPECT_EQ(ticks, 40);
    ASSERT_TRUE(buffer.LastSampleWithin(5, ticks));
    EXPECT_EQ(ticks, 10);
    // Where each sample ends, the one that wrote nothing with the one before it.
    uint64_t end = 0;
    for (const auto& [sequence, expected] : {std::pair<uint64_t, uint64_t>{1, 3}, {2, 6}, {3, 6}, {4, 9}}) {
      ASSERT_TRUE(buffer.EndOf(sequence, end)) << sequence;
      EXPECT_EQ(end, expected) << sequence;
    }
    EXPECT_FALSE(buffer.EndOf(5, end)) << "not marked";
    buffer.ForgetBefore(3);
    ASSERT_TRUE(buffer.EndOf(1, end)) << "the last forgotten is kept";
    EXPECT_EQ(end, 3u);
    buffer.ForgetBefore(4);
    EXPECT_FALSE(buffer.LastSampleWithin(5, ticks)) << "forgotten";
    EXPECT_FALSE(buffer.EndOf(1, end)) << "forgotten";
    ASSERT_TRUE(buffer.EndOf(3, end));
    EXPECT_EQ(end, 6u);
  }
  std::fclose(sink);
}

// A writer's block (CBlockBuffer) holds rows that the stream has not seen yet: a sample marked while
// its bytes lie there ends where they will end in the file, and stays marked until they are handed on.
TEST(OutputBufferTest, ASampleInAWritersBlockEndsWhereItsBytesWillEnd) {
  std::FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  {
    COutputBuffer buffer(sink);
    std::ostream out(&buffer);
    CBlockBuffer block(out);
    int64_t ticks = 0;
    block.Append("aa\n", 3);
    buffer.MarkSample(1, 10);
    block.Append("bb\n", 3);
    buffer.MarkSample(2, 20);
    EXPECT_FALSE(buffer.LastSampleWithin(2, ticks)) << "the first row is not whole in 2 bytes";
    ASSERT_TRUE(buffer.LastSampleWithin(5, ticks));
    EXPECT_EQ(ticks, 10) << "the second row ends at 6, not at 0 where the handed-on bytes end";
    block.Flush();
    ASSERT_TRUE(buffer.Flush());
    block.Append("cc\n", 3);
    buffer.MarkSample(3, 30);
    ASSERT_TRUE(buffer.LastSampleWithin(6, ticks));
    EXPECT_EQ(ticks, 20);
    ASSERT_TRUE(buffer.LastSampleWithin(9, ticks));
    EXPECT_EQ(ticks, 30);
  }
  std::fclose(sink);
}

TEST_F(OutputFileTest, AFolderIsRefusedWithItsName) {
  try {
    COutputFile file(folder.u8string());
    FAIL() << "opened";
  } catch (const CHostError& error) {
    EXPECT_NE(std::string(error.what()).find("is a folder"), std::string::npos) << error.what();
  }
}

TEST_F(OutputFileTest, DashIsStandardOutputAndIsNeverRenamed) {
  COutputFile file(COutputFile::kStandardOutput);
  EXPECT_TRUE(file.InPlace());
  EXPECT_EQ(file.Name(), "standard output");
  file.Commit();
  EXPECT_EQ(FileCount(), 1u);
}

}  // namespace
