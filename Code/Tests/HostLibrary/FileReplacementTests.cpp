// CFileReplacement on its own, as qorhost's outputs use it: the lock that refuses a second writer,
// the refusal of a read-only file, what a file that is never committed leaves, the cut after a failed
// write, and (where there are FIFOs) the FIFO without a reader. The configuration's save goes through
// it too: FileSafetyTests covers planted links, leftovers and kept permissions there.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "HostLibraryTestSupport.h"
#include "RtQorApi/FileReplacement.h"

#ifdef _WIN32
#  include <process.h>
#else
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace {

unsigned ProcessId() {
#ifdef _WIN32
  return static_cast<unsigned>(::_getpid());
#else
  return static_cast<unsigned>(::getpid());
#endif
}

// The size is narrowed to 32 bits, which is harmless for the few bytes these tests write but makes
// the helper unfit for text of 4 GiB or more.
HRESULT WriteText(CFileReplacement& file, const std::string& text) {
  return file.Write(text.data(), static_cast<uint32_t>(text.size()));
}

class FileReplacementTest : public HostLibraryTest {};

// Follows one replacement from open to commit: what is written gathers in a temporary file in the
// same folder, so a reader of the target sees the old bytes until Commit puts the new ones in
// their place.
TEST_F(FileReplacementTest, TheTargetIsTheOldFileUntilTheCommitAndTheNewOneAfter) {
  Write("out.csv", "old\n");
  CFileReplacement file;
  ASSERT_EQ(file.Open(FileText("out.csv").c_str(), 0), S_OK) << U8(file.GetLastMessage());
  EXPECT_FALSE(file.IsInPlace());
  ASSERT_EQ(WriteText(file, "new\n"), S_OK);
  EXPECT_EQ(Read("out.csv"), "old\n");
  const std::vector<std::string> during = FilesIn(m_folder);
  // Opened with flags 0 there is no lock file, so the folder holds just the target and the
  // temporary file. The next check takes the second entry for the temporary one and so relies on
  // FilesIn listing out.csv first.
  ASSERT_EQ(during.size(), 2u);
  EXPECT_TRUE(CFileReplacement::IsTemporaryNameOf(Q(during[1]).c_str(), QOR_TEXT("out.csv"))) << during[1];
  ASSERT_EQ(file.Commit(), S_OK) << U8(file.GetLastMessage());
  EXPECT_EQ(Read("out.csv"), "new\n");
  EXPECT_EQ(FilesIn(m_folder), std::vector<std::string>{"out.csv"});
}

TEST_F(FileReplacementTest, AFileNeverCommittedLeavesTheTargetAndNoTemporaryFile) {
  Write("out.csv", "old\n");
  {
    // The inner block ends the object's life before the checks below: its destructor, not a call,
    // has to discard the four bytes written and give up the lock.
    CFileReplacement file;
    ASSERT_EQ(file.Open(FileText("out.csv").c_str(), CFileReplacement::kLockTarget), S_OK);
    ASSERT_EQ(WriteText(file, "half"), S_OK);
  }
  EXPECT_EQ(Read("out.csv"), "old\n");
  EXPECT_EQ(FilesIn(m_folder), std::vector<std::string>{"out.csv"}) << "neither temporary file nor lock file";
}

TEST_F(FileReplacementTest, TheLockRefusesASecondWriterWithTheHoldersPidUntilTheCommit) {
  // No shared.csv exists yet, so the lock has to work on the name alone.
  CFileReplacement first;
  ASSERT_EQ(first.Open(FileText("shared.csv").c_str(), CFileReplacement::kLockTarget), S_OK);
  ASSERT_EQ(WriteText(first, "first\n"), S_OK);

  CFileReplacement second;
  // Both writers live in this process, so the lock must hold between two objects and not just
  // between two programs; the holder's pid is therefore the test's own.
  EXPECT_EQ(second.Open(FileText("shared.csv").c_str(), CFileReplacement::kLockTarget), QOR_E_IN_USE);
  EXPECT_EQ(second.GetHolderPid(), ProcessId());
  EXPECT_FALSE(second.IsOpen());

  ASSERT_EQ(first.Commit(), S_OK);
  EXPECT_EQ(FilesIn(m_folder), std::vector<std::string>{"shared.csv"}) << "the lock file went with the lock";
  // The object whose Open was refused is used again, so a refusal must leave it fit for another
  // Open.
  ASSERT_EQ(second.Open(FileText("shared.csv").c_str(), CFileReplacement::kLockTarget), S_OK);
  ASSERT_EQ(WriteText(second, "second\n"), S_OK);
  ASSERT_EQ(second.Commit(), S_OK);
  EXPECT_EQ(Read("shared.csv"), "second\n");
}

TEST_F(FileReplacementTest, AReadOnlyFileIsRefusedAndStaysAsItWas) {
  Write("keep.csv", "kept\n");
  std::filesystem::permissions(File("keep.csv"), std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                      std::filesystem::perms::others_read);
  CFileReplacement file;
  EXPECT_EQ(file.Open(FileText("keep.csv").c_str(), CFileReplacement::kLockTarget), QOR_E_READ_ONLY);
  EXPECT_EQ(U8(file.GetLastMessage()), "it is read-only");
  EXPECT_EQ(Read("keep.csv"), "kept\n");
  // The lock was asked for, yet a refused open may leave neither a lock file nor a temporary file
  // behind.
  EXPECT_EQ(FilesIn(m_folder), std::vector<std::string>{"keep.csv"});
  // Adds the owner's write bit to the read bits instead of replacing them; on Windows a file left
  // read-only can resist deletion.
  std::filesystem::permissions(File("keep.csv"), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

TEST_F(FileReplacementTest, AFolderOrAMissingFolderIsRefusedWithTheReason) {
  CFileReplacement file;
  EXPECT_EQ(file.Open(PathText(m_folder).c_str(), 0), QOR_E_FILE);
  EXPECT_EQ(U8(file.GetLastMessage()), "it is a folder, not a file");
  // The same object is opened again after a refusal, and its message must now give the new reason,
  // not the earlier one.
  EXPECT_EQ(file.Open(FileText("missing/out.csv").c_str(), 0), QOR_E_FILE);
  EXPECT_NE(U8(file.GetLastMessage()).find("does not exist"), std::string::npos) << U8(file.GetLastMessage());
}

// After a failed write the caller reads the file back and cuts it after its last whole record.
TEST_F(FileReplacementTest, TheTemporaryFileIsReadBackAndCut) {
  CFileReplacement file;
  ASSERT_EQ(file.Open(FileText("out.csv").c_str(), 0), S_OK);
  // Two whole records of 4 bytes and a torn one of 3: 4 + 4 + 3 = 11 bytes.
  ASSERT_EQ(WriteText(file, "one\ntwo\nthr"), S_OK);
  EXPECT_EQ(file.GetWrittenBytes(), 11u);
  char back[4] = {};
  uint32_t got = 0;
  ASSERT_EQ(file.ReadBack(4, back, sizeof back, &got), S_OK);
  // The four bytes fill the buffer with no room for a terminator, so the string is built from the
  // count.
  EXPECT_EQ(std::string(back, got), "two\n");
  // Reading at offset 11, exactly the end, succeeds with 0 bytes: the end is no error, and a
  // caller reading in a loop stops on the count.
  ASSERT_EQ(file.ReadBack(11, back, sizeof back, &got), S_OK);
  EXPECT_EQ(got, 0u) << "the end";
  // Keeps bytes 0 to 7, "one\ntwo\n", and drops "thr"; the commit then publishes only whole
  // records.
  ASSERT_EQ(file.Cut(8), S_OK);
  ASSERT_EQ(file.Commit(), S_OK);
  EXPECT_EQ(Read("out.csv"), "one\ntwo\n");
}

#ifndef _WIN32

TEST_F(FileReplacementTest, TheReplacedFilesModeIsKept) {
  Write("out.csv", "old\n");
  ASSERT_EQ(::chmod(File("out.csv").c_str(), 0640), 0);
  CFileReplacement file;
  ASSERT_EQ(file.Open(FileText("out.csv").c_str(), 0), S_OK);
  ASSERT_EQ(WriteText(file, "new\n"), S_OK);
  ASSERT_EQ(file.Commit(), S_OK);
  struct stat status {};
  ASSERT_EQ(::stat(File("out.csv").c_str(), &status), 0);
  // The mask 07777 takes in the set-id and sticky bits too, so the new file may not gain one of
  // them either.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(FileReplacementTest, AFifoWithoutAReaderIsNoReaderAndWithOneIsWrittenInPlace) {
  ASSERT_EQ(::mkfifo(File("out.fifo").c_str(), 0600), 0);
  CFileReplacement file;
  // Opening a FIFO for writing normally blocks until a reader comes; here Open must return at once
  // with a code of its own.
  EXPECT_EQ(file.Open(FileText("out.fifo").c_str(), CFileReplacement::kLockTarget), QOR_E_NO_READER);
  EXPECT_FALSE(file.IsOpen());
  // A reader of the test's own, which does not wait for a writer.
  const int reader = ::open(File("out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(file.Open(FileText("out.fifo").c_str(), CFileReplacement::kLockTarget), S_OK);
  // Bytes for a FIFO go straight to its reader; a new file put at its name would never reach the
  // process holding the old one open.
  EXPECT_TRUE(file.IsInPlace());
  ASSERT_EQ(WriteText(file, "row\n"), S_OK);
  ASSERT_EQ(file.Commit(), S_OK);
  char got[8] = {};
  // The reader does not block, so the 4 bytes of "row\n" must already be in the pipe. They outlast
  // the writer's close because this descriptor stays open.
  EXPECT_EQ(::read(reader, got, sizeof got), 4);
  ::close(reader);
  EXPECT_EQ(FilesIn(m_folder), std::vector<std::string>{"out.fifo"}) << "no lock file beside a FIFO";
}

// A sticky folder that everybody may write, as /tmp: a link that another user planted there is not
// followed (it could lead anywhere the writer may write); one of this user's own is.
TEST_F(FileReplacementTest, ALinkOfAnotherUserInASharedFolderIsRefused) {
  const std::filesystem::path shared = File("shared");
  std::filesystem::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  Write("victim.txt", "the victim's bytes\n");
  std::filesystem::create_symlink(File("victim.txt"), shared / "planted.csv");
  std::filesystem::create_symlink(File("victim.txt"), shared / "own.csv");
  // lchown changes the link itself and leaves victim.txt with its owner. Without the right to do
  // so the whole test is skipped, the part on the user's own link included.
  if (::lchown((shared / "planted.csv").c_str(), 4242, 4242) != 0) GTEST_SKIP() << "giving a link away needs root";
  CFileReplacement file;
  // Both links lead to the same file, so only the link's owner can account for the different
  // results.
  EXPECT_EQ(file.Open(PathText(shared / "planted.csv").c_str(), CFileReplacement::kLockTarget), QOR_E_LINK_REFUSED);
  EXPECT_NE(U8(file.GetLastMessage()).find("symbolic link of another user (uid 4242)"), std::string::npos)
      << U8(file.GetLastMessage());
  EXPECT_EQ(Read("victim.txt"), "the victim's bytes\n");
  ASSERT_EQ(file.Open(PathText(shared / "own.csv").c_str(), 0), S_OK) << U8(file.GetLastMessage());
  ASSERT_EQ(WriteText(file, "mine\n"), S_OK);
  ASSERT_EQ(file.Commit(), S_OK);
  // The commit went through the link: the new bytes are in the file it leads to.
  EXPECT_EQ(Read("victim.txt"), "mine\n");
}

#endif

}  // namespace
