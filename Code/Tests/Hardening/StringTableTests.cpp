// The hardware steps when their texts cannot be loaded from the string table (a module whose
// resources the host library cannot reach): each reports empty texts and does its work.
#include "Driver/EntryPoints.h"
#include "PluginTestSupport.h"

namespace {

struct StepCase {
  const char* name;
  HRESULT(QOR_STDCALL* run)(const WCHAR*, uint32_t);
  std::size_t reports;
};

class StringTableMissingTest : public PluginTest, public testing::WithParamInterface<StepCase> {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    CResourceTool::m_hResource = nullptr;
  }
};

TEST_P(StringTableMissingTest, TheStepReportsEmptyTextsAndGoesOn) {
  TempDirectory directory;
  const WideString path = ToWide(directory.WriteFile("config.json", EmptyConfigurationText()));
  EXPECT_EQ(GetParam().run(path.c_str(), 0), S_OK);
  EXPECT_EQ(Host().progressTexts, std::vector<std::u16string>(GetParam().reports, std::u16string()));
}

INSTANTIATE_TEST_SUITE_P(EveryStep, StringTableMissingTest,
                         testing::Values(StepCase{"DetectHardware", &DetectHardware, 1},
                                         StepCase{"InitHardware", &InitHardware, 2},
                                         StepCase{"ResetHardware", &ResetHardware, 2},
                                         StepCase{"SyncHardware", &SyncHardware, 2}),
                         [](const testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

}  // namespace
