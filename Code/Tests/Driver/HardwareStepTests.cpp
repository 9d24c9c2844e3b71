/*
 * Runs the hardware steps (initialize, reset, synchronize, detect) against a configuration file in
 * a temporary directory and checks what the host sees of them: progress texts and handles, waits,
 * tree contents, revision and the saved file. The three steps that share a shape run from one
 * table: report, wait 1000 ms, load, report, wait 1500 ms, save. Detection instead loads first,
 * then reports once, waits 1500 ms, adds a system and saves. Sleeps are recorded in one running
 * list, so the fixture notes where a test's own entries begin.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DriverTestSupport.h"
#include "Resources/ResourceIds.h"
#include "RtQorApi/SimulatedClock.h"

namespace {

std::u16string Text(uint32_t id) {
  WCHAR buffer[kTextBufferLength];
  CResourceTool::LoadStringW(id, buffer, kTextBufferLength);
  return ToU16(buffer);
}

// The waits recorded since the first one a test looks at.
uint32_t g_firstSleep = 0;
// The recorder's index keeps counting, so the list is cut at g_firstSleep: with g_firstSleep at 4
// and 6 sleeps recorded, entries 4 and 5 are returned.
std::vector<uint32_t> RecordedSleeps() {
  std::vector<uint32_t> sleeps;
  for (uint32_t i = g_firstSleep; i < QorTest::GetRecordedSleepCount(); ++i) sleeps.push_back(QorTest::GetRecordedSleep(i));
  return sleeps;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class HardwareStepTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // Set directly because these tests don't go through InitDriver; the progress reports must
    // carry this same value.
    g_driverHandle = 0x5150;
    config = directory.WriteFile("config.json", EmptyConfigurationText());
    path = ToWide(config);
    g_firstSleep = QorTest::GetRecordedSleepCount();
  }
  // A configuration file that holds one demo system, written by detection.
  void WriteDemoConfiguration() {
    // Detection loads the file before it adds a system, so it relies on the empty configuration
    // that SetUp wrote.
    ASSERT_EQ(DetectHardware(path.c_str(), 0), S_OK);
    // The detected system now lives in the file only. With the tree empty, a child count of 1
    // after a step proves a load, and 0 proves that none took place.
    g_configuration.Clear();
    Host().progressTexts.clear();
    Host().progressHandles.clear();
    // Moves the start past detection's own 1500 ms wait, which would otherwise head every list of
    // expected sleeps.
    g_firstSleep = QorTest::GetRecordedSleepCount();
  }

  TempDirectory directory;
  std::filesystem::path config;
  WideString path;
};

// The texts as the string table holds them, written out rather than through the plug-in's own
// identifiers, so that a text moved to another identifier shows.
constexpr char16_t kInitFirst[] = u"Initialization of the demo systems with the configuration";
constexpr char16_t kResetFirst[] = u"Initialization of the demo systems from the configuration";
constexpr char16_t kSyncFirst[] = u"Synchronization of the demo systems with the configuration";
constexpr char16_t kSecond[] = u"Initialization of the demo systems with the configuration data";

// One row per step with the same signature and sequence; only the first report's text differs
// between them.
struct StepCase {
  const char* name;
  HRESULT(QOR_STDCALL* step)(const WCHAR*, uint32_t);
  const char16_t* firstText;
};

const StepCase kSteps[] = {
    {"InitHardware", &InitHardware, kInitFirst},
    {"ResetHardware", &ResetHardware, kResetFirst},
    {"SyncHardware", &SyncHardware, kSyncFirst},
};

// The identifiers and texts of the module's string table, as numbers and strings.
TEST_F(HardwareStepTest, TheStringTableHoldsEveryTextUnderItsIdentifier) {
  struct Entry {
    uint32_t id;
    const char16_t* text;
  };
  const Entry table[] = {
      {101, kSyncFirst},
      {102, kSecond},
      {103, u"Searching for available demo systems"},
      {104, u"Demo system"},
      {105, u"Periodic signals"},
      {106, u"Sawtooth"},
      {107, u"Rectangle"},
      {108, u"Sine"},
      {109, u"Digital input"},
      {110, kInitFirst},
      {111, kResetFirst},
      {112, u"Analog output"},
      {113, u"Digital output"},
      {114, u"Outputs"},
  };
  for (const Entry& entry : table) EXPECT_EQ(Text(entry.id), entry.text) << entry.id;
}

TEST_F(HardwareStepTest, EachStepReportsWaitsLoadsAndSaves) {
  WriteDemoConfiguration();
  for (const StepCase& c : kSteps) {
    SCOPED_TRACE(c.name);
    Host().progressTexts.clear();
    Host().progressHandles.clear();
    const uint32_t revision = g_configuration.GetRevision();
    EXPECT_EQ(c.step(path.c_str(), 0), S_OK);
    EXPECT_EQ(Host().progressTexts, (std::vector<std::u16string>{c.firstText, kSecond}));
    EXPECT_EQ(Host().progressHandles, (std::vector<uint32_t>{0x5150, 0x5150}));
    // The tree still holds the system of the previous step here, so a count of 1 also shows that
    // loading replaces the contents instead of adding to them.
    EXPECT_EQ(g_configuration.GetChildNodeCount(), 1);
    EXPECT_EQ(g_configuration.GetRevision(), revision + 2);  // loaded, then saved
  }
  // The start isn't moved inside the loop, so the list spans all three steps, a pair of waits for
  // each.
  EXPECT_EQ(RecordedSleeps(), (std::vector<uint32_t>{1000, 1500, 1000, 1500, 1000, 1500}));
}

// In simulated time the waits pass at once and move the clock on by their length; the texts come in
// order, each at the simulated time of its report.
TEST_F(HardwareStepTest, InSimulatedTimeTheWaitsMoveTheClockAndTheTextsKeepTheirOrder) {
  WriteDemoConfiguration();
  constexpr QOR_TIMESTAMP kStart = 7000000000;
  // At 10000 ticks per ms the waits are 10,000,000 and 15,000,000 ticks, so a step moves the clock
  // by 25,000,000 and the three together take it from 7,000,000,000 to 7,075,000,000.
  constexpr QOR_TIMESTAMP kTicksPerMs = 10000;
  // The steps' two waits, 1000 ms and 1500 ms, as recorded in EachStepReportsWaitsLoadsAndSaves.
  constexpr QOR_TIMESTAMP kFirstWait = 1000 * kTicksPerMs, kSecondWait = 1500 * kTicksPerMs;
  ASSERT_EQ(CSimulatedClock::Enable(kStart), S_OK);
  std::vector<QOR_TIMESTAMP> reportedAt;
  // Notes the clock inside the report itself, which is the only point where the time between the
  // two waits can be seen. Returning 0 lets the step go on.
  Host().answerReport = [&reportedAt](std::size_t) {
    reportedAt.push_back(CQorNode::GetTimeStamp());
    return 0;
  };
  for (const StepCase& c : kSteps) {
    SCOPED_TRACE(c.name);
    Host().progressTexts.clear();
    reportedAt.clear();
    const QOR_TIMESTAMP before = CQorNode::GetTimeStamp();
    EXPECT_EQ(c.step(path.c_str(), 0), S_OK);
    EXPECT_EQ(Host().progressTexts, (std::vector<std::u16string>{c.firstText, kSecond}));
    // The first report comes before any wait and the second between the two, so only the first
    // wait lies between them.
    EXPECT_EQ(reportedAt, (std::vector<QOR_TIMESTAMP>{before, before + kFirstWait}));
    EXPECT_EQ(CQorNode::GetTimeStamp(), before + kFirstWait + kSecondWait);
  }
  EXPECT_EQ(CQorNode::GetTimeStamp(), kStart + 3 * (kFirstWait + kSecondWait));
  EXPECT_EQ(CSimulatedClock::Disable(), S_OK);
}

TEST_F(HardwareStepTest, InitHardwareStopsAtItsFirstReportWithoutLoading) {
  WriteDemoConfiguration();
  // Answers every report with stop. The empty sleep list below shows that the answer is looked at
  // before the first wait begins.
  Host().answerReport = [](std::size_t) { return PROGRESS_ANSWER_STOP; };
  EXPECT_EQ(InitHardware(path.c_str(), 0), PROGRESS_ANSWER_STOP);
  EXPECT_EQ(Host().progressTexts.size(), 1u);
  EXPECT_EQ(g_configuration.GetChildNodeCount(), 0);
  EXPECT_TRUE(RecordedSleeps().empty());
}

TEST_F(HardwareStepTest, InitHardwareStopsAtItsSecondReportLoadedButNotSaved) {
  WriteDemoConfiguration();
  const std::string before = ReadAll(config);
  // Reports are numbered from 1, so this lets the first one pass and stops at the second, after
  // the 1000 ms wait and the load.
  Host().answerReport = [](std::size_t report) { return report == 2 ? PROGRESS_ANSWER_STOP : 0; };
  const uint32_t revision = g_configuration.GetRevision();
  EXPECT_EQ(InitHardware(path.c_str(), 0), PROGRESS_ANSWER_STOP);
  EXPECT_EQ(g_configuration.GetChildNodeCount(), 1);
  EXPECT_EQ(g_configuration.GetRevision(), revision + 1);  // loaded only
  EXPECT_EQ(RecordedSleeps(), std::vector<uint32_t>{1000});
  // The revision shows that no save was counted; comparing the bytes shows that the file itself
  // wasn't touched either.
  EXPECT_EQ(ReadAll(config), before);
}

TEST_F(HardwareStepTest, ResetAndSyncGoOnWhenAskedToStop) {
  WriteDemoConfiguration();
  Host().progressAnswer = PROGRESS_ANSWER_STOP;
  EXPECT_EQ(ResetHardware(path.c_str(), 0), S_OK);
  EXPECT_EQ(SyncHardware(path.c_str(), 0), S_OK);
  // Two reports from each of the two steps: the stop answer to the first report didn't suppress
  // the second.
  EXPECT_EQ(Host().progressTexts.size(), 4u);
  EXPECT_EQ(RecordedSleeps(), (std::vector<uint32_t>{1000, 1500, 1000, 1500}));
}

TEST_F(HardwareStepTest, AFileThatCannotBeLoadedFailsAfterTheFirstReportAndWait) {
  const WideString missing = ToWide(directory.PathOf("missing.json"));
  for (const StepCase& c : kSteps) {
    SCOPED_TRACE(c.name);
    Host().progressTexts.clear();
    EXPECT_EQ(c.step(missing.c_str(), 0), E_FAIL);
    EXPECT_EQ(Host().progressTexts, std::vector<std::u16string>{c.firstText});
  }
  // Just the first wait of each step: the load fails before the second report, so no 1500 ms entry
  // appears.
  EXPECT_EQ(RecordedSleeps(), (std::vector<uint32_t>{1000, 1000, 1000}));
}

// Mode 444, or the read-only attribute on Windows: every save of the file is refused.
void MakeReadOnly(const std::filesystem::path& file) {
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
}

// Adds the owner's write bit and keeps the read bits, where MakeReadOnly replaces the whole set.
void MakeWritable(const std::filesystem::path& file) {
  std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

TEST_F(HardwareStepTest, TheSaveResultIsPassedThrough) {
  // At the second report the file is made read-only, so the save that follows is refused.
  const std::filesystem::path folder = directory.PathOf("sub");
  std::filesystem::create_directories(folder);
  const std::filesystem::path inner = folder / "config.json";
  std::filesystem::copy_file(config, inner);
  const WideString innerPath = ToWide(inner);
  // The file has to stay writable until the load is over, and the second report is the last point
  // at which the test gets control before the save.
  Host().answerReport = [&](std::size_t report) {
    if (report == 2) MakeReadOnly(inner);
    return 0;
  };
  const HRESULT result = InitHardware(innerPath.c_str(), 0);
  EXPECT_LT(result, 0);
  // Saves once more while the file is still read-only, so the expected code comes from the same
  // refusal. Making the file writable has to wait until after this line.
  EXPECT_EQ(result, g_configuration.Save(innerPath.c_str()));
  MakeWritable(inner);
}

TEST_F(HardwareStepTest, WithoutAProgressCallbackTheStepsMakeNoReportAndGoOn) {
  // Removes only the progress callback; the sleeps below show that the waits don't depend on a
  // report being made.
  ProgressCallback.store(nullptr);
  EXPECT_EQ(InitHardware(path.c_str(), 0), S_OK);
  EXPECT_TRUE(Host().progressTexts.empty());
  EXPECT_EQ(RecordedSleeps(), (std::vector<uint32_t>{1000, 1500}));
}

TEST_F(HardwareStepTest, DetectHardwareAddsADemoSystemEachTimeAndSaves) {
  EXPECT_EQ(DetectHardware(path.c_str(), 0), S_OK);
  EXPECT_EQ(Host().progressTexts, std::vector<std::u16string>{u"Searching for available demo systems"});
  EXPECT_EQ(RecordedSleeps(), std::vector<uint32_t>{1500});
  EXPECT_EQ(DetectHardware(path.c_str(), 0), S_OK);
  // The second run loads the one system the first run saved and adds another: 0 + 1, then 1 + 1.
  EXPECT_EQ(g_configuration.GetChildNodeCount(), 2);
  // Without this the count of 2 could be left over from detection; after it, both systems must
  // come from the file.
  g_configuration.Clear();
  ASSERT_EQ(g_configuration.Load(path.c_str(), QOR_TEXT("44454D4F-0001-151A-4445-4D4F2D514F52")), S_OK);
  EXPECT_EQ(g_configuration.GetChildNodeCount(), 2);
}

TEST_F(HardwareStepTest, DetectHardwareResults) {
  // Loading fails: E_FAIL before any report or wait.
  const WideString missing = ToWide(directory.PathOf("missing.json"));
  EXPECT_EQ(DetectHardware(missing.c_str(), 0), E_FAIL);
  EXPECT_TRUE(Host().progressTexts.empty());
  EXPECT_TRUE(RecordedSleeps().empty());
  // Detection runs out of nodes: saved as far as it got, 0.
  QorTest::FailNodeCreationAfter(3);
  EXPECT_EQ(DetectHardware(path.c_str(), 0), S_OK);
  // Lifts the limit again, since the last part needs detection to reach its save without running
  // out of nodes.
  QorTest::FailNodeCreationAfter(UINT32_MAX);
  // Saving fails: 1.
  const std::filesystem::path folder = directory.PathOf("sub");
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(config, folder / "config.json");
  const WideString innerPath = ToWide(folder / "config.json");
  Host().answerReport = [&](std::size_t) {
    MakeReadOnly(folder / "config.json");
    return PROGRESS_ANSWER_STOP;  // has no effect on detection
  };
  // The result 1 isn't negative, so a check for values below 0, as used for InitHardware's failed
  // save, wouldn't notice it; the exact value is compared.
  EXPECT_EQ(DetectHardware(innerPath.c_str(), 0), 1);
  MakeWritable(folder / "config.json");
}

}  // namespace
