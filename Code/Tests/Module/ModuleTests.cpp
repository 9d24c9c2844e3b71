/*
 * Loads the built module through the fixture and drives it by its entry points: fixed answers,
 * progress reports, the string table, and a detect-then-initialise run on a file. The progress
 * callback stores what it receives in two file-level variables, which the tests read once the call
 * has returned. The list of handles outlives a single test, so a test that compares it clears it
 * first.
 */
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "ModuleFixture.h"

namespace {

// The callback has no context argument, so what it receives has to land in globals.
std::vector<uint32_t> g_handles;
std::u16string g_lastText;

// Keeps every handle but just the latest text. The text must be zero-terminated and not null; it
// is copied unit by unit because WCHAR need not be char16_t.
int32_t QOR_CDECL RecordProgress(uint32_t handle, const WCHAR* text) {
  g_handles.push_back(handle);
  g_lastText.clear();
  for (; *text != 0; ++text) g_lastText.push_back(static_cast<char16_t>(*text));
  return 0;
}

std::basic_string<WCHAR> Wide(const std::filesystem::path& path) {
  const std::u16string text = path.u16string();
  return std::basic_string<WCHAR>(text.begin(), text.end());
}

std::filesystem::path FreshConfiguration() {
  std::random_device entropy;
  const auto path = std::filesystem::temp_directory_path() / ("varnex-module-" + std::to_string(entropy()) + ".json");
  // The temporary stream closes at the end of this statement, so the content is written before the
  // path is returned. The caller removes the file.
  std::ofstream(path) << R"({"format": "RtQorConfiguration", "version": 1, "systems": []})";
  return path;
}

TEST_F(ModuleTest, EveryEntryPointIsFoundByItsPlainNameAndTheFixedOnesAnswer) {
  EXPECT_EQ(entry.FinishAcquisition(0), S_OK);
  EXPECT_EQ(entry.GetPacketValue(1, 2, 3, 4), E_FAIL);
  EXPECT_EQ(entry.ExecuteCommand(1, 2, 3, 4), E_FAIL);
}

TEST_F(ModuleTest, BeforeInitDriverProgressCarriesTheHandleNone) {
  g_handles.clear();
  ASSERT_EQ(entry.SetCallbacks(nullptr, 0, &RecordProgress, 0), S_OK);
  // A name of this run's own: the library locks the name (<name>.lock) before it finds no file there, and
  // other test programs that run at the same time must not hold that lock.
  std::random_device entropy;
  const auto missing =
      Wide(std::filesystem::temp_directory_path() / ("varnex-no-such-configuration-" + std::to_string(entropy()) + ".json"));
  // The call fails for want of the file, yet one progress report has gone out by then.
  EXPECT_EQ(entry.ResetHardware(missing.c_str(), 0), E_FAIL);
  EXPECT_EQ(g_handles, std::vector<uint32_t>{0xFFFFFFFFu});
  EXPECT_EQ(g_lastText, u"Initialization of the demo systems from the configuration");
}

TEST_F(ModuleTest, TheModuleHandsItsStringTableToTheLibrary) {
  WCHAR text[256];
  // No InitDriver call comes first: loading the module in SetUp is enough for these lookups.
  EXPECT_GT(CResourceTool::LoadStringW(101, text, 256), 0);
  std::u16string loaded(text, text + CStringTool::GetStringLength(text));
  EXPECT_EQ(loaded, u"Synchronization of the demo systems with the configuration");
  EXPECT_GT(CResourceTool::LoadStringW(114, text, 256), 0);
  EXPECT_EQ(std::u16string(text, text + CStringTool::GetStringLength(text)), u"Outputs");
}

TEST_F(ModuleTest, InitHardwareRunsOnARealConfigurationFile) {
  const auto path = FreshConfiguration();
  const auto widePath = Wide(path);
  g_handles.clear();
  ASSERT_EQ(entry.InitDriver(42, QOR_TEXT("module test"), 0), S_OK);
  ASSERT_EQ(entry.SetCallbacks(nullptr, 0, &RecordProgress, 0), S_OK);
  ASSERT_EQ(entry.DetectHardware(widePath.c_str(), 0), S_OK);
  EXPECT_EQ(entry.InitHardware(widePath.c_str(), 0), S_OK);
  // Detection and initialisation report three times between them, each time with the handle given
  // to InitDriver.
  EXPECT_EQ(g_handles, (std::vector<uint32_t>{42, 42, 42}));
  EXPECT_EQ(entry.ExitDriver(0), S_OK);
  std::filesystem::remove(path);
}

}  // namespace
