// The file-system boundary as a second user of the machine would try it against root: links swapped
// in between the check of a path and its use (through the resolution seam, so that the race is won
// every time), other users' links anywhere in a path in a sticky folder, files at a lock's name that
// are no lock, a lock named as an output, block devices, files in a sticky folder that this user may
// not replace, two writers of one FIFO, and names at the system's limits.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "HostLibraryTestSupport.h"
#include "OtherUser.h"
#include "RtQorApi/FileReplacement.h"
#include "RtQorApi/QorTestSeams.h"

#ifdef _WIN32
#  include <windows.h>
#else
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <sys/sysmacros.h>
#  include <unistd.h>
#endif

namespace {

HRESULT WriteText(CFileReplacement& file, const std::string& text) {
  return file.Write(text.data(), static_cast<uint32_t>(text.size()));
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char* const kEmptyConfiguration = R"({"format":"RtQorConfiguration","version":1,"systems":[]})";

class PathBoundaryTest : public HostLibraryTest {
 protected:
  void TearDown() override {
    QorTest::SetAfterResolution(nullptr, nullptr);
    HostLibraryTest::TearDown();
  }

  // Runs what once, right after the next resolution of a path (between its check and its use).
  void AfterNextResolution(std::function<void()> what) {
    m_swap = std::move(what);
    QorTest::SetAfterResolution(
        [](const WCHAR*, void* context) {
          auto& swap = *static_cast<std::function<void()>*>(context);
          if (!swap) return;
          const std::function<void()> once = std::move(swap);
          swap = nullptr;
          once();
        },
        &m_swap);
  }

  std::function<void()> m_swap;
};

// ---------------------------------------------------------------------------------------------------
// Names at the system's limits

TEST_F(PathBoundaryTest, ANameUpToTheSystemsLimitIsWrittenWithItsTemporaryAndLockNamesWithinIt) {
  for (const std::size_t length : {std::size_t{233}, std::size_t{240}, std::size_t{255}}) {
    const std::string name(length, 'n');
    CFileReplacement file;
    ASSERT_EQ(file.Open(FileText(name).c_str(), CFileReplacement::kLockTarget), S_OK) << U8(file.GetLastMessage());
    // The temporary name and the lock name are within 255 and are recognised as the file's.
    for (const std::string& other : FilesIn(m_folder)) {
      EXPECT_LE(other.size(), 255u) << other;
      if (other != name && other.find(".lock") == std::string::npos) {
        EXPECT_TRUE(CFileReplacement::IsTemporaryNameOf(Q(other).c_str(), Q(name).c_str())) << other;
      }
    }
    ASSERT_EQ(WriteText(file, "rows\n"), S_OK);
    ASSERT_EQ(file.Commit(), S_OK) << U8(file.GetLastMessage());
    EXPECT_EQ(Read(name), "rows\n");
    EXPECT_EQ(FilesIn(m_folder), std::vector<std::string>{name});
    std::filesystem::remove(File(name));
  }
}

// A scratch file (the npz writer's spill file) takes a temporary name of its output, so that the next
// write of the output removes what a killed run left.
TEST_F(PathBoundaryTest, AScratchFileIsNamedAsATemporaryFileAndTheNextCommitRemovesALeftOne) {
  {
    CFileReplacement scratch;
    ASSERT_EQ(scratch.Open(FileText("out.npz").c_str(), CFileReplacement::kScratch), S_OK) << U8(scratch.GetLastMessage());
    ASSERT_EQ(WriteText(scratch, "spilled rows"), S_OK);
    char back[7] = {};
    uint32_t got = 0;
    ASSERT_EQ(scratch.ReadBack(8, back, 4, &got), S_OK);
    EXPECT_EQ(std::string(back, got), "rows");
    EXPECT_EQ(scratch.Commit(), E_FAIL);
    const std::vector<std::string> files = FilesIn(m_folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(CFileReplacement::IsTemporaryNameOf(Q(files[0]).c_str(), QOR_TEXT("out.npz"))) << files[0];
  }
  EXPECT_TRUE(FilesIn(m_folder).empty());
  // What a killed run left: gone with the next commit of out.npz.
  Write("out.npz.save-00000000beef.tmp", "a killed run's rows");
  CFileReplacement file;
  ASSERT_EQ(file.Open(FileText("out.npz").c_str(), CFileReplacement::kLockTarget), S_OK);
  ASSERT_EQ(file.Commit(), S_OK);
  EXPECT_EQ(FilesIn(m_folder), std::vector<std::string>{"out.npz"});
}

#ifdef _WIN32

TEST_F(PathBoundaryTest, TheReservedDeviceNamesAreRefusedWithAnyExtension) {
  for (const char* name : {"nul.csv", "CON", "aux.tar.gz", "Com1.log", "lpt9 .txt", "prn."}) {
    CFileReplacement file;
    EXPECT_EQ(file.Open(FileText(name).c_str(), CFileReplacement::kLockTarget), QOR_E_REFUSED) << name;
    EXPECT_TRUE(Contains(U8(file.GetLastMessage()), "device name")) << U8(file.GetLastMessage());
  }
  CFileReplacement file;
  EXPECT_EQ(file.Open(FileText("console.csv").c_str(), 0), S_OK) << U8(file.GetLastMessage());
}

// One file has one lock whatever spelling names it: trailing dots and spaces, another case.
TEST_F(PathBoundaryTest, SpellingsThatWindowsResolvesToOneFileShareItsLock) {
  Write("run.csv", "old\n");
  CFileReplacement first;
  ASSERT_EQ(first.Open(FileText("run.csv. ").c_str(), CFileReplacement::kLockTarget), S_OK) << U8(first.GetLastMessage());
  CFileReplacement second;
  EXPECT_EQ(second.Open(FileText("RUN.CSV").c_str(), CFileReplacement::kLockTarget), QOR_E_IN_USE);
  ASSERT_EQ(WriteText(first, "new\n"), S_OK);
  ASSERT_EQ(first.Commit(), S_OK) << U8(first.GetLastMessage());
  EXPECT_EQ(Read("run.csv"), "new\n");
  EXPECT_EQ(FilesIn(m_folder), std::vector<std::string>{"run.csv"});
}

// True under wine, which does not keep a folder held without FILE_SHARE_DELETE from being renamed,
// as Windows does.
bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The folders of a resolved path are held without FILE_SHARE_DELETE: the swap of a folder for a
// link that a POSIX test makes after the resolution cannot even begin, and the file is written where
// it was resolved.
TEST_F(PathBoundaryTest, TheFoldersOfAResolvedPathCannotBeRenamedWhileItIsUsed) {
  if (UnderWine()) GTEST_SKIP() << "wine lets a folder held without FILE_SHARE_DELETE be renamed";
  std::filesystem::create_directories(File("runs/day"));
  bool renamed[2] = {true, true};
  AfterNextResolution([this, &renamed] {
    renamed[0] = ::MoveFileExW(FileText("runs/day").c_str(), FileText("runs/day.moved").c_str(), 0) != FALSE;
    renamed[1] = ::MoveFileExW(FileText("runs").c_str(), FileText("runs.moved").c_str(), 0) != FALSE;
  });
  CFileReplacement file;
  ASSERT_EQ(file.Open(FileText("runs/day/out.csv").c_str(), CFileReplacement::kLockTarget), S_OK) << U8(file.GetLastMessage());
  EXPECT_FALSE(renamed[0]) << "the folder that holds the file was renamed while it was held";
  EXPECT_FALSE(renamed[1]) << "a folder above it was renamed while it was held";
  ASSERT_EQ(WriteText(file, "time,rows\n"), S_OK);
  ASSERT_EQ(file.Commit(), S_OK) << U8(file.GetLastMessage());
  EXPECT_EQ(Read("runs/day/out.csv"), "time,rows\n");
}

// A link in the middle of the path (a directory symbolic link or a junction) is followed to its
// target, where the walk from the target's final name must reach what the link was opened as.
TEST_F(PathBoundaryTest, ALinkInTheMiddleOfThePathIsFollowedToItsTarget) {
  std::filesystem::create_directories(File("real"));
  if (!::CreateSymbolicLinkW(FileText("linked").c_str(), FileText("real").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY)) {
    GTEST_SKIP() << "directory links cannot be made here (error " << ::GetLastError() << ")";
  }
  // Wine makes the link but opens nothing through it.
  const HANDLE through = ::CreateFileW(FileText("linked").c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (through == INVALID_HANDLE_VALUE) GTEST_SKIP() << "nothing can be opened through a directory link here";
  ::CloseHandle(through);
  CFileReplacement file;
  ASSERT_EQ(file.Open(FileText("linked/out.csv").c_str(), CFileReplacement::kLockTarget), S_OK) << U8(file.GetLastMessage());
  ASSERT_EQ(WriteText(file, "rows\n"), S_OK);
  ASSERT_EQ(file.Commit(), S_OK) << U8(file.GetLastMessage());
  EXPECT_EQ(Read("real/out.csv"), "rows\n");
  EXPECT_EQ(FilesIn(File("real")), std::vector<std::string>{"out.csv"});
}

#else

TEST_F(PathBoundaryTest, AFolderIsMadeWithItsParentsAndAFileAtItsNameIsNoFolder) {
  CFileReplacement maker;
  ASSERT_EQ(maker.MakeFolder(FileText("a/b/c").c_str()), S_OK) << U8(maker.GetLastMessage());
  EXPECT_TRUE(std::filesystem::is_directory(File("a/b/c")));
  EXPECT_EQ(maker.MakeFolder(FileText("a/b/c").c_str()), S_OK);
  Write("notes.txt", "notes\n");
  EXPECT_EQ(maker.MakeFolder(FileText("notes.txt").c_str()), QOR_E_FILE);
  EXPECT_EQ(U8(maker.GetLastMessage()), "it is no folder");
}

TEST_F(PathBoundaryTest, ATrailingSlashOnAFileAndAPathPastTheLimitGiveTheirTrueReasons) {
  Write("o.csv", "old\n");
  struct SCase {
    std::string path;
    const char* reason;
  };
  const SCase cases[] = {
      {File("o.csv").string() + "/", "Not a directory"},
      {File("o.csv").string() + "/x.csv", "Not a directory"},
      {File("missing").string() + "/x.csv", "does not exist"},
      {"/" + std::string(5000, 'a'), "File name too long"},
  };
  for (const SCase& c : cases) {
    CFileReplacement file;
    EXPECT_EQ(file.Open(Q(c.path).c_str(), 0), QOR_E_FILE) << c.path.substr(0, 80);
    EXPECT_TRUE(Contains(U8(file.GetLastMessage()), c.reason)) << U8(file.GetLastMessage()).substr(0, 200);
  }
  EXPECT_EQ(Read("o.csv"), "old\n");
}

// ---------------------------------------------------------------------------------------------------
// A race between check and use, won every time through the seam

// The victim, a file that only root may read, stands where the swapped-in link leads. What was
// resolved is what is written: the link is never followed, and the victim keeps its bytes.
TEST_F(PathBoundaryTest, AFolderSwappedForALinkAfterTheResolutionIsNotFollowed) {
  std::filesystem::create_directories(File("victims"));
  Write("victims/out.csv", "root:secret\n");
  std::filesystem::create_directories(File("runs"));
  AfterNextResolution([this] {
    std::filesystem::rename(File("runs"), File("runs.moved"));
    std::filesystem::create_directory_symlink(File("victims"), File("runs"));
  });
  CFileReplacement file;
  ASSERT_EQ(file.Open(FileText("runs/out.csv").c_str(), CFileReplacement::kLockTarget), S_OK) << U8(file.GetLastMessage());
  ASSERT_EQ(WriteText(file, "time,rows\n"), S_OK);
  ASSERT_EQ(file.Commit(), S_OK) << U8(file.GetLastMessage());
  EXPECT_EQ(Read("victims/out.csv"), "root:secret\n");
  EXPECT_EQ(FilesIn(File("victims")), std::vector<std::string>{"out.csv"});
  EXPECT_EQ(Read("runs.moved/out.csv"), "time,rows\n");
}

// A configuration's save resolves its path once: its lock, its read of the file there and its
// replacement all go through that one resolution, so a folder swapped for a link right after it
// (where a second resolution, for the replacement, once stood) is never followed.
TEST_F(PathBoundaryTest, AConfigurationsSaveResolvesOnceAndWritesWhereItResolved) {
  std::filesystem::create_directories(File("victims"));
  Write("victims/c.json", "root:secret\n");
  std::filesystem::create_directories(File("runs"));
  struct SSeen {
    std::filesystem::path folder;
    int resolutions;
  } seen{m_folder, 0};
  QorTest::SetAfterResolution(
      [](const WCHAR*, void* context) {
        SSeen& s = *static_cast<SSeen*>(context);
        if (++s.resolutions != 1) return;
        std::filesystem::rename(s.folder / "runs", s.folder / "runs.moved");
        std::filesystem::create_directory_symlink(s.folder / "victims", s.folder / "runs");
      },
      &seen);
  CTestConfiguration configuration;
  ASSERT_EQ(configuration.Save(FileText("runs/c.json").c_str()), S_OK) << U8(configuration.GetLastMessage());
  EXPECT_EQ(seen.resolutions, 1);
  EXPECT_EQ(Read("victims/c.json"), "root:secret\n");
  EXPECT_EQ(FilesIn(File("victims")), std::vector<std::string>{"c.json"});
  EXPECT_TRUE(Contains(Read("runs.moved/c.json"), "\"format\""));
  EXPECT_EQ(FilesIn(File("runs.moved")), std::vector<std::string>{"c.json"});
}

TEST_F(PathBoundaryTest, ANameSwappedForALinkAfterTheResolutionIsReplacedOrRefusedNeverFollowed) {
  Write("victim", "root:secret\n");
  struct SCase {
    const char* name;
    bool fifo;  // the target is a FIFO written in place, else a regular file replaced
  };
  for (const SCase c : {SCase{"out.csv", false}, SCase{"fifo", true}}) {
    const std::filesystem::path target = File(c.name);
    int reader = -1;
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
      reader = ::open(target.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
    } else {
      Write(c.name, "old rows\n");
    }
    AfterNextResolution([&target, this] {
      std::filesystem::remove(target);
      std::filesystem::create_symlink(File("victim"), target);
    });
    CFileReplacement file;
    const HRESULT opened = file.Open(PathText(target).c_str(), CFileReplacement::kLockTarget);
    if (c.fifo) {
      // A FIFO is opened where it was found: a link there now is refused.
      EXPECT_EQ(opened, QOR_E_FILE) << c.name;
    } else {
      ASSERT_EQ(opened, S_OK) << U8(file.GetLastMessage());
      ASSERT_EQ(WriteText(file, "new rows\n"), S_OK);
      ASSERT_EQ(file.Commit(), S_OK) << U8(file.GetLastMessage());
      // The rename replaced the link itself.
      EXPECT_FALSE(std::filesystem::is_symlink(target));
      EXPECT_EQ(Read(c.name), "new rows\n");
    }
    EXPECT_EQ(Read("victim"), "root:secret\n") << c.name;
    if (reader >= 0) ::close(reader);
  }
}

// A lock file swapped for a link to the victim after the resolution: the lock is made in the folder
// resolved, exclusively and without following, so the victim is neither truncated nor given a pid.
TEST_F(PathBoundaryTest, ALinkSwappedInAtTheLocksNameIsNeitherFollowedNorRemoved) {
  Write("victim", "root:secret\n");
  AfterNextResolution([this] { std::filesystem::create_symlink(File("victim"), File("out.csv.lock")); });
  CFileReplacement file;
  EXPECT_EQ(file.Open(FileText("out.csv").c_str(), CFileReplacement::kLockTarget), QOR_E_NOT_A_LOCK);
  EXPECT_EQ(U8(file.GetLastMessage()), File("out.csv.lock").string() + " is not a lock of qorhost");
  EXPECT_EQ(Read("victim"), "root:secret\n");
  EXPECT_TRUE(std::filesystem::is_symlink(File("out.csv.lock")));
}

// ---------------------------------------------------------------------------------------------------
// What stands at a lock's name

struct SAtTheLockCase {
  const char* name;
  const char* contents;  // of a regular file at the lock's name; null: see kind
  const char* kind;      // "file", "hard link", "fifo"
  bool taken;
};

void PrintTo(const SAtTheLockCase& c, std::ostream* out) { *out << c.name; }

class AtTheLockTest : public PathBoundaryTest, public ::testing::WithParamInterface<SAtTheLockCase> {};

TEST_P(AtTheLockTest, IsTakenOnlyWhenItIsALockAndOtherwiseLeftAsItWas) {
  const SAtTheLockCase& c = GetParam();
  const std::string kind = c.kind;
  if (kind == "file") Write("out.csv.lock", c.contents);
  if (kind == "hard link") {
    Write("passwords", c.contents);
    std::filesystem::create_hard_link(File("passwords"), File("out.csv.lock"));
  }
  if (kind == "fifo") {
    ASSERT_EQ(::mkfifo(File("out.csv.lock").c_str(), 0600), 0);
  }
  {
    CFileReplacement file;
    const HRESULT opened = file.Open(FileText("out.csv").c_str(), CFileReplacement::kLockTarget);
    if (!c.taken) {
      EXPECT_EQ(opened, QOR_E_NOT_A_LOCK);
      EXPECT_EQ(U8(file.GetLastMessage()), File("out.csv.lock").string() + " is not a lock of qorhost");
    } else {
      ASSERT_EQ(opened, S_OK) << U8(file.GetLastMessage());
      EXPECT_TRUE(Contains(Read("out.csv.lock"), "qorhost lock\n" + std::to_string(::getpid()) + "\n"));
      ASSERT_EQ(file.Commit(), S_OK);
    }
  }
  if (c.taken) {
    EXPECT_FALSE(std::filesystem::exists(File("out.csv.lock")));
  } else if (kind != "fifo") {
    EXPECT_EQ(Read("out.csv.lock"), c.contents);
  } else {
    EXPECT_TRUE(std::filesystem::is_fifo(File("out.csv.lock")));
  }
  EXPECT_FALSE(std::filesystem::exists(File("out.csv")) && !c.taken);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AtTheLockTest,
    ::testing::Values(SAtTheLockCase{"SomebodysNotes", "my notes\n", "file", false},
                      SAtTheLockCase{"AFileOfDigitsOnly", "4711\n", "file", false},
                      SAtTheLockCase{"AHardLinkToAnotherFile", "root:x:0:0\n", "hard link", false},
                      SAtTheLockCase{"AHardLinkEvenWhenEmpty", "", "hard link", false},
                      SAtTheLockCase{"AFifo", nullptr, "fifo", false},
                      SAtTheLockCase{"AnEmptyFile", "", "file", true},
                      SAtTheLockCase{"ALockOfAKilledRun", "qorhost lock\n999999\n", "file", true}),
    [](const ::testing::TestParamInfo<SAtTheLockCase>& info) { return std::string(info.param.name); });

TEST_F(PathBoundaryTest, ALockIsRemovedOnlyWhileItsNameLeadsToTheFileHeld) {
  CFileReplacement file;
  ASSERT_EQ(file.Open(FileText("out.csv").c_str(), CFileReplacement::kLockTarget), S_OK);
  // Somebody moves the lock away and puts a file of theirs at its name.
  std::filesystem::rename(File("out.csv.lock"), File("moved.lock"));
  Write("out.csv.lock", "their notes\n");
  ASSERT_EQ(file.Commit(), S_OK);
  // Their file is back at its name (the removal moves the name aside first), nothing else is left.
  EXPECT_EQ(Read("out.csv.lock"), "their notes\n");
  EXPECT_EQ(FilesIn(m_folder), (std::vector<std::string>{"moved.lock", "out.csv", "out.csv.lock"}));
}

TEST_F(PathBoundaryTest, ALockHeldOrLeftIsNeverAnOutput) {
  CFileReplacement running;
  ASSERT_EQ(running.Open(FileText("run.csv").c_str(), CFileReplacement::kLockTarget), S_OK);
  CFileReplacement onTheLock;
  EXPECT_EQ(onTheLock.Open(FileText("run.csv.lock").c_str(), CFileReplacement::kLockTarget), QOR_E_REFUSED);
  EXPECT_TRUE(Contains(U8(onTheLock.GetLastMessage()), "lock file of qorhost")) << U8(onTheLock.GetLastMessage());
  ASSERT_EQ(running.Commit(), S_OK);
  EXPECT_EQ(FilesIn(m_folder), std::vector<std::string>{"run.csv"});
}

TEST_F(PathBoundaryTest, ASecondWriterOfAFifoIsRefusedAsOneOfAFileIs) {
  ASSERT_EQ(::mkfifo(File("f").c_str(), 0600), 0);
  const int reader = ::open(File("f").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  CFileReplacement first;
  ASSERT_EQ(first.Open(FileText("f").c_str(), CFileReplacement::kLockTarget), S_OK) << U8(first.GetLastMessage());
  EXPECT_TRUE(first.IsInPlace());
  CFileReplacement second;
  EXPECT_EQ(second.Open(FileText("f").c_str(), CFileReplacement::kLockTarget), QOR_E_IN_USE);
  EXPECT_EQ(second.GetHolderPid(), static_cast<uint32_t>(::getpid()));
  ASSERT_EQ(first.Commit(), S_OK);
  EXPECT_EQ(FilesIn(m_folder), std::vector<std::string>{"f"});
  ::close(reader);
}

TEST_F(PathBoundaryTest, ABlockDeviceIsRefusedBeforeAnythingIsWritten) {
  if (::mknod(File("disk").c_str(), S_IFBLK | 0600, makedev(7, 250)) != 0) GTEST_SKIP() << "making a device needs root";
  CFileReplacement file;
  EXPECT_EQ(file.Open(FileText("disk").c_str(), CFileReplacement::kLockTarget), QOR_E_REFUSED);
  EXPECT_TRUE(Contains(U8(file.GetLastMessage()), "it is a block device")) << U8(file.GetLastMessage());
  EXPECT_EQ(FilesIn(m_folder), std::vector<std::string>{"disk"});
}

// ---------------------------------------------------------------------------------------------------
// As a second user of the machine

class SecondUserTest : public PathBoundaryTest {
 protected:
  void SetUp() override {
    PathBoundaryTest::SetUp();
    std::string why;
    if (!COtherUser::Available(why)) GTEST_SKIP() << why;
    // A shared folder as /tmp is: sticky, everybody may write it; root's.
    m_shared = File("shared");
    std::filesystem::create_directory(m_shared);
    ASSERT_EQ(::chmod(m_folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(m_shared.c_str(), 01777), 0);
  }

  // Runs what as the second user; fails the test when it cannot.
  std::string AsOtherUser(const std::function<std::string()>& what) {
    std::string result;
    std::string why;
    EXPECT_TRUE(COtherUser::Run(what, result, why)) << why;
    return result;
  }

  std::filesystem::path m_shared;
};

// The other user's link in the middle of the path (a folder of theirs in /tmp, say), for every
// writer: an output, a configuration's load and save, and the profile files that describe writes.
TEST_F(SecondUserTest, AnotherUsersLinkAnywhereInThePathIsNotFollowed) {
  std::filesystem::create_directories(File("root-only"));
  Write("root-only/out.csv", "root:secret\n");
  Write("root-only/c.json", kEmptyConfiguration);
  const std::filesystem::path link = m_shared / "dir";
  const std::filesystem::path target = File("root-only");
  AsOtherUser([&link, &target] {
    std::filesystem::create_directory_symlink(target, link);
    return std::string();
  });
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  CFileReplacement file;
  EXPECT_EQ(file.Open(PathText(link / "out.csv").c_str(), CFileReplacement::kLockTarget), QOR_E_LINK_REFUSED);
  EXPECT_TRUE(Contains(U8(file.GetLastMessage()), "symbolic link of another user (uid " +
                                                      std::to_string(COtherUser::Id()) + ") in the shared folder " +
                                                      m_shared.string()))
      << U8(file.GetLastMessage());
  CTestConfiguration configuration;
  EXPECT_EQ(configuration.Load(PathText(link / "c.json").c_str(), Q(kDriverA).c_str()), QOR_E_FILE);
  EXPECT_TRUE(Contains(U8(configuration.GetLastMessage()), "symbolic link of another user"))
      << U8(configuration.GetLastMessage());
  EXPECT_EQ(configuration.Save(PathText(link / "new.json").c_str()), QOR_E_FILE);
  // describe's profile folder is made as a file is written: not behind the link either.
  EXPECT_EQ(file.MakeFolder(PathText(link / "profile" / "deeper").c_str()), QOR_E_LINK_REFUSED);
  EXPECT_EQ(Read("root-only/out.csv"), "root:secret\n");
  EXPECT_EQ(FilesIn(File("root-only")), (std::vector<std::string>{"c.json", "out.csv"}));
}

// The race of the shared folder: the other user's link appears at the output's name in /tmp between
// root's look at the name (nothing there) and its writing, in every one of a series of runs.
TEST_F(SecondUserTest, AnotherUsersLinkPlantedBetweenCheckAndUseIsNeverFollowed) {
  Write("shadow", "root:$6$secret:19000::::::\n");
  ASSERT_EQ(::chmod(File("shadow").c_str(), 0640), 0);
  const std::filesystem::path output = m_shared / "out.csv";
  for (int run = 0; run < 5; ++run) {
    AfterNextResolution([this, &output] {
      std::filesystem::create_symlink(File("shadow"), output);
      ASSERT_EQ(::lchown(output.c_str(), COtherUser::Id(), COtherUser::Id()), 0);
    });
    CFileReplacement file;
    ASSERT_EQ(file.Open(PathText(output).c_str(), CFileReplacement::kLockTarget), S_OK) << U8(file.GetLastMessage());
    ASSERT_EQ(WriteText(file, "time_s,ticks,channel,name,value\n"), S_OK);
    ASSERT_EQ(file.Commit(), S_OK) << U8(file.GetLastMessage());
    EXPECT_FALSE(std::filesystem::is_symlink(output)) << "run " << run;
    EXPECT_EQ(Read("shadow"), "root:$6$secret:19000::::::\n") << "run " << run;
    std::filesystem::remove(output);
  }
}

TEST_F(SecondUserTest, AnotherUsersFileAtTheLocksNameIsNeitherTruncatedNorRemoved) {
  const std::filesystem::path notes = m_shared / "out.csv.lock";
  const std::filesystem::path config = m_shared / "c.json";
  Write("shared/c.json", kEmptyConfiguration);
  AsOtherUser([&notes, &config] {
    std::filesystem::path configLock = config;
    configLock += ".lock";
    for (const std::filesystem::path& path : {notes, configLock}) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0 || ::write(fd, "my notes\n", 9) != 9) return std::string("cannot write");
      ::close(fd);
    }
    return std::string();
  });
  CFileReplacement file;
  EXPECT_EQ(file.Open(PathText(m_shared / "out.csv").c_str(), CFileReplacement::kLockTarget), QOR_E_NOT_A_LOCK);
  // show loads the configuration: read without its lock; the save is refused by name.
  CTestConfiguration configuration;
  ASSERT_EQ(configuration.Load(PathText(config).c_str(), Q(kDriverA).c_str()), S_OK) << U8(configuration.GetLastMessage());
  EXPECT_EQ(configuration.Save(PathText(config).c_str()), QOR_E_FILE);
  EXPECT_EQ(U8(configuration.GetLastMessage()), config.string() + ".lock is not a lock of qorhost; nothing was saved");
  EXPECT_EQ(Read("shared/out.csv.lock"), "my notes\n");
  EXPECT_EQ(Read("shared/c.json.lock"), "my notes\n");
  EXPECT_EQ(Read("shared/c.json"), kEmptyConfiguration);
}

// A file of root's in the shared folder that this user may write but not replace (the sticky bit):
// refused at the open, not at the rename after the whole run.
TEST_F(SecondUserTest, AFileInAStickyFolderThatThisUserMayNotReplaceIsRefusedAtTheOpen) {
  Write("shared/root.csv", "root's rows\n");
  ASSERT_EQ(::chmod((m_shared / "root.csv").c_str(), 0666), 0);
  const QorText path = PathText(m_shared / "root.csv");
  const std::string outcome = AsOtherUser([&path] {
    CFileReplacement file;
    const HRESULT opened = file.Open(path.c_str(), CFileReplacement::kLockTarget);
    return std::to_string(opened == QOR_E_REFUSED) + U8(file.GetLastMessage());
  });
  EXPECT_EQ(outcome, "1it belongs to another user (uid 0) in the sticky folder " + m_shared.string() +
                         ", where this user may not replace it");
  EXPECT_EQ(Read("shared/root.csv"), "root's rows\n");
  EXPECT_EQ(FilesIn(m_shared), std::vector<std::string>{"root.csv"});
}

#endif

}  // namespace
