// What the library does so that a configuration file is never silently lost, forked or overwritten:
// the lock from load to save (between configuration objects and threads here; between processes in
// the qorhost end-to-end tests), the changed-on-disk refusal, symbolic links, temporary files, read-only
// files, identifiers running out, files that are not regular or too large, and the messages of all.
#include <atomic>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "HostLibraryTestSupport.h"

#ifdef _WIN32
#  include <process.h>
#else
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace {

using json = nlohmann::ordered_json;

// The wait that Load and Save use unless a test sets another, and the pause between two tries.
constexpr uint32_t kDefaultLockWaitMilliseconds = 10000;
constexpr uint32_t kLockRetryMilliseconds = 50;
constexpr QOR_TIMESTAMP kTicksPerMillisecond = 10000;
constexpr uint64_t kMaxConfigurationBytes = 256ull * 1024 * 1024;

unsigned ProcessId() {
#ifdef _WIN32
  return static_cast<unsigned>(::_getpid());
#else
  return static_cast<unsigned>(::getpid());
#endif
}

std::string DemoFile(uint32_t firstId = 1) {
  return std::string(R"({"format": "RtQorConfiguration", "version": 1, "systems": [
    {"driver": ")") + kDriverA + R"(", "kind": 16, "type": 1, "id": )" + std::to_string(firstId) +
         R"(, "name": "Demo system", "children": [
      {"kind": 33, "type": 1, "id": )" + std::to_string(firstId + 1) + R"(, "name": "Module"}]}]})";
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Makes a symbolic link, or says why it cannot be made here (wine makes none).
bool MakeLink(const std::filesystem::path& target, const std::filesystem::path& link, std::string& why) {
  std::error_code error;
  std::filesystem::create_symlink(target, link, error);
  if (error) why = "symbolic links cannot be made here: " + error.message();
  return !error;
}

}  // namespace

class FileSafetyTest : public HostLibraryTest {
 protected:
  // Loads config.json, renames its system to name and saves; the file's text afterwards.
  void RenameAndSave(CQorConfiguration& configuration, const char* name) {
    ASSERT_GT(configuration.GetChildNodeCount(), 0);
    static_cast<CQorNode*>(configuration.GetChildNode(0))->SetName(Q(name).c_str());
    ASSERT_EQ(configuration.Save(FileText("config.json").c_str()), S_OK) << U8(configuration.GetLastMessage());
  }
  std::string SystemName(const std::string& file) { return json::parse(Read(file))["systems"][0]["name"]; }
};

// ---------------------------------------------------------------------------------------------------
// The lock

TEST_F(FileSafetyTest, ALoadedFileIsRefusedToOthersWithTheHoldersPidUntilTheSave) {
  QorTest::SetConfigurationLockWait(0);
  Write("config.json", DemoFile());
  CTestConfiguration holder;
  MustLoad(holder, "config.json", kDriverA);

  const std::string inUse =
      File("config.json").u8string() + " is in use by another program (pid " + std::to_string(ProcessId()) + ")";
  CTestConfiguration other;
  EXPECT_EQ(other.Load(FileText("config.json").c_str(), Q(kDriverA).c_str()), QOR_E_IN_USE);
  EXPECT_EQ(U8(other.GetLastMessage()), inUse);
  EXPECT_EQ(other.GetChildNodeCount(), 0);
  // A save by another is refused as well, and writes nothing.
  const std::string before = Read("config.json");
  EXPECT_EQ(other.Save(FileText("config.json").c_str()), QOR_E_IN_USE);
  EXPECT_EQ(U8(other.GetLastMessage()), inUse + "; nothing was saved");
  EXPECT_EQ(Read("config.json"), before);
  // A copy of the holder holds no lock of its own: it is one of the others.
  CTestConfiguration copy(holder);
  EXPECT_EQ(copy.Save(FileText("config.json").c_str()), QOR_E_IN_USE);

  RenameAndSave(holder, "Saved by the holder");
  // The save ended the lock, and removed the lock file.
  EXPECT_EQ(FilesIn(m_folder), std::vector<std::string>{"config.json"});
  MustLoad(other, "config.json", kDriverA);
  EXPECT_EQ(U8(other.GetChildNode(0)->GetName()), "Saved by the holder");
}

TEST_F(FileSafetyTest, AFailedLoadAndTheEndOfTheObjectEndTheLock) {
  QorTest::SetConfigurationLockWait(0);
  Write("config.json", "{ not json");
  {
    CTestConfiguration refused;
    EXPECT_EQ(refused.Load(FileText("config.json").c_str(), Q(kDriverA).c_str()), QOR_E_FORMAT);
    Write("config.json", DemoFile());
    CTestConfiguration next;
    MustLoad(next, "config.json", kDriverA);
  }
  {
    CTestConfiguration after;
    MustLoad(after, "config.json", kDriverA);
  }
  // A lock file that a killed holder left behind is locked by nobody: it is taken over, and goes
  // with the save.
  Write("config.json.lock", "qorhost lock\n99999\n");
  CTestConfiguration takeOver;
  MustLoad(takeOver, "config.json", kDriverA);
  RenameAndSave(takeOver, "Taken over");
  EXPECT_EQ(FilesIn(m_folder), std::vector<std::string>{"config.json"});
}

TEST_F(FileSafetyTest, ASecondThreadWaitsForTheLockAndLoadsWhatTheFirstSaved) {
  // The wait runs on the manual clock with recorded sleeps: it ends when the holder saves, whatever
  // the time; the waiter proves that it waited by its recorded pauses.
  QorTest::UseManualClock(true);
  QorTest::RecordSleeps(true);
  QorTest::SetConfigurationLockWait(kDefaultLockWaitMilliseconds);
  Write("config.json", DemoFile());
  CTestConfiguration holder;
  MustLoad(holder, "config.json", kDriverA);
  static_cast<CQorNode*>(holder.GetChildNode(0))->SetName(QOR_TEXT("Saved while the other waited"));

  std::atomic<HRESULT> saved{E_FAIL};
  std::thread saver([&] {
    while (QorTest::GetRecordedSleepCount() == 0) std::this_thread::yield();
    saved = holder.Save(FileText("config.json").c_str());
  });
  CTestConfiguration waiter;
  const HRESULT loaded = waiter.Load(FileText("config.json").c_str(), Q(kDriverA).c_str());
  saver.join();
  ASSERT_EQ(saved.load(), S_OK) << U8(holder.GetLastMessage());
  ASSERT_EQ(loaded, S_OK) << U8(waiter.GetLastMessage());
  EXPECT_EQ(U8(waiter.GetChildNode(0)->GetName()), "Saved while the other waited");
  ASSERT_GT(QorTest::GetRecordedSleepCount(), 0u);
  for (uint32_t i = 0; i < QorTest::GetRecordedSleepCount(); ++i) {
    EXPECT_EQ(QorTest::GetRecordedSleep(i), kLockRetryMilliseconds);
  }
}

TEST_F(FileSafetyTest, AWaitThatOutlastsItsBoundIsRefused) {
  QorTest::UseManualClock(true);
  QorTest::RecordSleeps(true);
  QorTest::SetConfigurationLockWait(kDefaultLockWaitMilliseconds);
  Write("config.json", DemoFile());
  CTestConfiguration holder;
  MustLoad(holder, "config.json", kDriverA);

  // Just short of the bound the waiter still waits; at the bound it gives up.
  std::thread clock([] {
    while (QorTest::GetRecordedSleepCount() == 0) std::this_thread::yield();
    QorTest::AdvanceTimeStamp(kDefaultLockWaitMilliseconds * kTicksPerMillisecond - 1);
    const uint32_t seen = QorTest::GetRecordedSleepCount();
    while (QorTest::GetRecordedSleepCount() < seen + 2) std::this_thread::yield();
    QorTest::AdvanceTimeStamp(1);
  });
  CTestConfiguration waiter;
  const HRESULT loaded = waiter.Load(FileText("config.json").c_str(), Q(kDriverA).c_str());
  clock.join();
  EXPECT_EQ(loaded, QOR_E_IN_USE);
  EXPECT_TRUE(Contains(U8(waiter.GetLastMessage()), "is in use by another program (pid ")) << U8(waiter.GetLastMessage());
  EXPECT_GE(QorTest::GetRecordedSleepCount(), 3u);
  // The holder's save is unaffected.
  RenameAndSave(holder, "Holder");
  EXPECT_EQ(SystemName("config.json"), "Holder");
}

// ---------------------------------------------------------------------------------------------------
// Changed on disk

struct SChangeCase {
  const char* what;
  void (*change)(const std::filesystem::path& file);
};

class ChangedOnDiskTest : public FileSafetyTest, public ::testing::WithParamInterface<SChangeCase> {};

TEST_P(ChangedOnDiskTest, RefusesTheSaveAndKeepsTheChange) {
  Write("config.json", DemoFile());
  CTestConfiguration configuration;
  MustLoad(configuration, "config.json", kDriverA);
  static_cast<CQorNode*>(configuration.GetChildNode(0))->SetName(QOR_TEXT("Not to be saved"));
  GetParam().change(File("config.json"));
  const bool exists = std::filesystem::exists(File("config.json"));
  const std::string changed = exists ? Read("config.json") : "";

  EXPECT_EQ(configuration.Save(FileText("config.json").c_str()), QOR_E_CHANGED);
  EXPECT_EQ(U8(configuration.GetLastMessage()),
            File("config.json").u8string() + " changed on disk since it was loaded; nothing was saved");
  EXPECT_EQ(std::filesystem::exists(File("config.json")), exists);
  // After a new load the save goes through, on top of the change.
  if (exists) {
    EXPECT_EQ(Read("config.json"), changed);
    MustLoad(configuration, "config.json", kDriverA);
    RenameAndSave(configuration, "Saved after the change");
    EXPECT_EQ(SystemName("config.json"), "Saved after the change");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedOnDiskTest,
    ::testing::Values(
        // A hand edit of the same length: only the bytes (and the time) tell.
        SChangeCase{"edited",
                    [](const std::filesystem::path& f) {
                      std::string text;
                      {
                        std::ifstream in(f, std::ios::binary);
                        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                      }
                      text.replace(text.find("Demo system"), 11, "Hand-edited");
                      std::ofstream(f, std::ios::binary | std::ios::trunc) << text;
                    }},
        // The same bytes written anew at another time (an editor's save without change).
        SChangeCase{"touched",
                    [](const std::filesystem::path& f) {
                      std::filesystem::last_write_time(f, std::filesystem::last_write_time(f) - std::chrono::hours(1));
                    }},
        // Another program replaced the file through a rename.
        SChangeCase{"replaced",
                    [](const std::filesystem::path& f) {
                      std::ofstream(f.string() + ".new", std::ios::binary) << DemoFile(50);
                      std::filesystem::rename(f.string() + ".new", f);
                    }},
        // The file was removed (or moved away): it is not made again.
        SChangeCase{"removed", [](const std::filesystem::path& f) { std::filesystem::remove(f); }}),
    [](const ::testing::TestParamInfo<SChangeCase>& info) { return std::string(info.param.what); });

TEST_F(FileSafetyTest, SavesOneAfterAnotherNeedNoNewLoad) {
  Write("config.json", DemoFile());
  CTestConfiguration configuration;
  MustLoad(configuration, "config.json", kDriverA);
  RenameAndSave(configuration, "First");
  RenameAndSave(configuration, "Second");
  EXPECT_EQ(SystemName("config.json"), "Second");
}

// ---------------------------------------------------------------------------------------------------
// Symbolic links and temporary files

TEST_F(FileSafetyTest, ASaveThroughALinkReplacesTheTargetInItsOwnFolderAndKeepsTheLink) {
  std::filesystem::create_directories(File("real"));
  std::filesystem::create_directories(File("links"));
  Write("real/config.json", DemoFile());
  std::string why;
  // A chain: an absolute link to a relative one.
  if (!MakeLink("../real/config.json", File("links/relative.json"), why)) GTEST_SKIP() << why;
  ASSERT_TRUE(MakeLink(File("links/relative.json"), File("config.json"), why)) << why;

  CTestConfiguration configuration;
  MustLoad(configuration, "config.json", kDriverA);
  RenameAndSave(configuration, "Saved through the link");
  EXPECT_TRUE(std::filesystem::is_symlink(File("config.json")));
  EXPECT_TRUE(std::filesystem::is_symlink(File("links/relative.json")));
  EXPECT_EQ(SystemName("real/config.json"), "Saved through the link");
  // The lock and the temporary file were beside the target, and are gone.
  EXPECT_EQ(FilesIn(File("real")), std::vector<std::string>{"config.json"});
  EXPECT_EQ(FilesIn(File("links")), std::vector<std::string>{"relative.json"});

  // The lock is the target's: a load through the other name is refused while it is held.
  QorTest::SetConfigurationLockWait(0);
  MustLoad(configuration, "config.json", kDriverA);
  CTestConfiguration other;
  EXPECT_EQ(other.Load(FileText("real/config.json").c_str(), Q(kDriverA).c_str()), QOR_E_IN_USE);
}

TEST_F(FileSafetyTest, ALoopOfLinksIsRefusedWithItsReason) {
  std::string why;
  if (!MakeLink(File("b.json"), File("a.json"), why)) GTEST_SKIP() << why;
  ASSERT_TRUE(MakeLink(File("a.json"), File("b.json"), why)) << why;
  CTestConfiguration configuration;
  EXPECT_EQ(configuration.Load(FileText("a.json").c_str(), Q(kDriverA).c_str()), QOR_E_FILE);
  EXPECT_TRUE(Contains(U8(configuration.GetLastMessage()), File("a.json").u8string() + ": cannot be read: "))
      << U8(configuration.GetLastMessage());
}

TEST_F(FileSafetyTest, WhatIsPlantedAtTheTemporaryNamesIsNeitherFollowedNorOverwritten) {
  // The names the save tries are foreseeable here: a file waits at the first; where links can be
  // made, a link to a victim at the second and at the fixed name that saves used to write.
  QorTest::UseFixedTemporaryNames(true);
  Write("victim.txt", "the victim's bytes");
  Write("config.json.save-000000000000.tmp", "someone's file");
  std::string why;
  const bool links = MakeLink(File("victim.txt"), File("config.json.save-000000000001.tmp"), why) &&
                     MakeLink(File("victim.txt"), File("config.json.tmp"), why);
  Write("config.json", DemoFile());

  CTestConfiguration configuration;
  MustLoad(configuration, "config.json", kDriverA);
  RenameAndSave(configuration, "Saved beside what was planted");
  EXPECT_EQ(SystemName("config.json"), "Saved beside what was planted");
  EXPECT_EQ(Read("victim.txt"), "the victim's bytes");
  EXPECT_FALSE(std::filesystem::is_symlink(File("config.json")));
  // What sat at the temporary names counts as the leftovers of killed saves and is gone; the link at
  // the old fixed name is nobody's temporary file now and stays.
  if (links) {
    EXPECT_EQ(FilesIn(m_folder), (std::vector<std::string>{"config.json", "config.json.tmp", "victim.txt"}));
  } else {
    EXPECT_EQ(FilesIn(m_folder), (std::vector<std::string>{"config.json", "victim.txt"}));
    GTEST_SKIP() << "the planted links: " << why;
  }
}

TEST_F(FileSafetyTest, TheTemporaryFileOfAKilledSaveIsNeverReadAndTheNextSaveRemovesIt) {
  Write("config.json", DemoFile());
  // A save killed before its rename left a half-written file.
  Write("config.json.save-0123456789ab.tmp", "{\"format\": \"RtQorConfiguration\", \"sys");
  // Files whose names only look alike are somebody else's.
  Write("config.json.save-0123.tmp", "kept");
  Write("config.json.save-0123456789xy.tmp", "kept");
  CTestConfiguration configuration;
  MustLoad(configuration, "config.json", kDriverA);
  EXPECT_EQ(U8(configuration.GetChildNode(0)->GetName()), "Demo system");
  RenameAndSave(configuration, "After the killed save");
  EXPECT_EQ(FilesIn(m_folder), (std::vector<std::string>{"config.json", "config.json.save-0123.tmp",
                                                         "config.json.save-0123456789xy.tmp"}));
}

// ---------------------------------------------------------------------------------------------------
// Read-only files and attributes

TEST_F(FileSafetyTest, AReadOnlyFileIsRefusedAndLeftAsItWas) {
  Write("config.json", DemoFile());
  CTestConfiguration configuration;
  MustLoad(configuration, "config.json", kDriverA);
  // Mode 444 (the read-only attribute on Windows).
  std::filesystem::permissions(File("config.json"), std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::group_read |
                                                        std::filesystem::perms::others_read);
  const std::string before = Read("config.json");
  static_cast<CQorNode*>(configuration.GetChildNode(0))->SetName(QOR_TEXT("Not to be saved"));
  EXPECT_EQ(configuration.Save(FileText("config.json").c_str()), QOR_E_READ_ONLY);
  EXPECT_EQ(U8(configuration.GetLastMessage()), File("config.json").u8string() + " is read-only; nothing was saved");
  EXPECT_EQ(Read("config.json"), before);
  EXPECT_EQ(std::filesystem::status(File("config.json")).permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::none);
  std::filesystem::permissions(File("config.json"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

TEST_F(FileSafetyTest, AFileItsUserMayNotWriteIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "access rights other than the read-only attribute cannot be set up here";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write every file whose mode has a write bit";
  Write("config.json", DemoFile());
  CTestConfiguration configuration;
  MustLoad(configuration, "config.json", kDriverA);
  // Writable by the group and others only: not by its owner, who runs this.
  ASSERT_EQ(::chmod(File("config.json").c_str(), 0466), 0);
  EXPECT_EQ(configuration.Save(FileText("config.json").c_str()), QOR_E_READ_ONLY);
  EXPECT_EQ(SystemName("config.json"), "Demo system");
  ::chmod(File("config.json").c_str(), 0644);
#endif
}

TEST_F(FileSafetyTest, TheReplacedFileKeepsItsPermissionsOrAttributes) {
  Write("config.json", DemoFile());
#ifdef _WIN32
  const QorText path = FileText("config.json");
  constexpr DWORD kAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
  ASSERT_TRUE(::SetFileAttributesW(path.c_str(), kAttributes));
  if ((::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN) == 0) {
    GTEST_SKIP() << "this file system keeps no hidden attribute";
  }
#else
  ASSERT_EQ(::chmod(File("config.json").c_str(), 0640), 0);
#endif
  CTestConfiguration configuration;
  MustLoad(configuration, "config.json", kDriverA);
  RenameAndSave(configuration, "Saved");
#ifdef _WIN32
  EXPECT_EQ(::GetFileAttributesW(path.c_str()) & kAttributes, kAttributes);
#else
  struct stat status {};
  ASSERT_EQ(::stat(File("config.json").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
#endif
}

// ---------------------------------------------------------------------------------------------------
// Identifiers running out

TEST_F(FileSafetyTest, ANodeThatFindsNoIdentifierLeftMakesTheSaveFailAndSaveNothing) {
  // A foreign system holds 4294967290: five identifiers are left.
  Write("config.json", std::string(R"({"format": "RtQorConfiguration", "version": 1, "systems": [
    {"driver": ")") + kDriverB + R"(", "kind": 16, "type": 1, "id": 4294967290}]})");
  const std::string before = Read("config.json");
  CTestConfiguration configuration;
  MustLoad(configuration, "config.json", kDriverA);
  CQorNode* system = configuration.AddSystem(16, 1);
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->GetId(), 4294967291u);
  uint32_t made = 1;
  while (system->AddChildNode(33, 1) != nullptr) ++made;
  EXPECT_EQ(made, 5u);
  EXPECT_EQ(configuration.Save(FileText("config.json").c_str()), QOR_E_NO_IDENTIFIER);
  EXPECT_TRUE(Contains(U8(configuration.GetLastMessage()), File("config.json").u8string() + ": not saved: "))
      << U8(configuration.GetLastMessage());
  EXPECT_TRUE(Contains(U8(configuration.GetLastMessage()), "identifier")) << U8(configuration.GetLastMessage());
  EXPECT_EQ(Read("config.json"), before);
  // A new load starts afresh: a tree without a refused node saves.
  MustLoad(configuration, "config.json", kDriverA);
  ASSERT_NE(configuration.AddSystem(16, 1), nullptr);
  EXPECT_EQ(configuration.Save(FileText("config.json").c_str()), S_OK) << U8(configuration.GetLastMessage());
}

// ---------------------------------------------------------------------------------------------------
// Files that are no configuration to read

TEST_F(FileSafetyTest, AFifoIsRefusedWithoutWaitingForAWriter) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows file systems hold no FIFOs";
#else
  ASSERT_EQ(::mkfifo(File("config.json").c_str(), 0644), 0);
  CTestConfiguration configuration;
  EXPECT_EQ(configuration.Load(FileText("config.json").c_str(), Q(kDriverA).c_str()), QOR_E_FILE);
  EXPECT_EQ(U8(configuration.GetLastMessage()),
            File("config.json").u8string() + ": cannot be read: a FIFO, not a regular file");
  // Nor is one overwritten by a save.
  EXPECT_LT(configuration.Save(FileText("config.json").c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_fifo(File("config.json")));
#endif
}

TEST_F(FileSafetyTest, AFileAboveTheLargestSizeIsRefusedUnread) {
  // Sparse where the file system can: nothing of it is written or read.
  Write("config.json", "");
  std::filesystem::resize_file(File("config.json"), kMaxConfigurationBytes + 1);
  CTestConfiguration configuration;
  EXPECT_EQ(configuration.Load(FileText("config.json").c_str(), Q(kDriverA).c_str()), QOR_E_FILE);
  EXPECT_EQ(U8(configuration.GetLastMessage()), File("config.json").u8string() +
                                                    ": cannot be read: larger than 256 MiB (" +
                                                    std::to_string(kMaxConfigurationBytes + 1) + " bytes)");
  std::filesystem::remove(File("config.json"));
}

// ---------------------------------------------------------------------------------------------------
// The message of the process

TEST_F(FileSafetyTest, TheLastMessageOfTheProcessIsThatOfTheLastLoadOrSaveOfAnyConfiguration) {
  Write("config.json", DemoFile());
  CTestConfiguration configuration;
  MustLoad(configuration, "config.json", kDriverA);
  std::filesystem::remove(File("config.json"));
  EXPECT_EQ(configuration.Save(FileText("config.json").c_str()), QOR_E_CHANGED);

  // Another object, as a host is to its plug-in's configuration, reads the message.
  auto processMessage = [] {
    WCHAR* text = CQorConfiguration::CopyLastProcessMessage();
    const std::string copy = text != nullptr ? U8(text) : "(null)";
    CStringTool::FreeString(text);
    return copy;
  };
  EXPECT_EQ(processMessage(), U8(configuration.GetLastMessage()));
  Write("other.json", DemoFile());
  CTestConfiguration other;
  MustLoad(other, "other.json", kDriverA);
  EXPECT_EQ(processMessage(), "");
}
