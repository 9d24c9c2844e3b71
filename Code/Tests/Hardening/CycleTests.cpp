// Many whole driver cycles on a configuration of every channel kind. Leaks show under LeakSanitizer
// (the native-asan run), open files in the process's handle count.
#include <fstream>
#include <sstream>

#include "Driver/EntryPoints.h"
#include "EveryKindConfiguration.h"
#include "OpenHandles.h"
#include "PluginTestSupport.h"

namespace {

constexpr int kCycles = 100;
// Host ticks (at 10,000,000 per second) between the timer ticks of a cycle: 100 ms.
constexpr int64_t kTickSpacing = 1000000;

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class DriverCycleTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    ASSERT_EQ(CEveryKindConfiguration::Write(directory.Path()), S_OK);
    configuration = CEveryKindConfiguration::ConfigurationPath(directory.Path());
    path = CEveryKindConfiguration::Wide(configuration);
    pristine = ReadAll(configuration);
  }

  // One cycle as a host runs it; every valid and active packet must deliver. The file is put back
  // first, so that each cycle's detection adds one demo system to the same configuration.
  void RunCycle() {
    directory.WriteFile(configuration.filename().string(), pristine);
    ASSERT_EQ(InitDriver(7, QOR_TEXT("cycle test"), 0), S_OK);
    ASSERT_EQ(DetectHardware(path.c_str(), 0), S_OK);
    ASSERT_EQ(InitHardware(path.c_str(), 0), S_OK);
    ASSERT_EQ(g_configuration.GetChildNodeCount(), 2);
    Host().Clear();
    ASSERT_EQ(PrepareAcquisition(0), S_OK);
    ASSERT_EQ(StartAcquisition(0), S_OK);
    for (int tick = 0; tick < 3; ++tick) {
      QorTest::AdvanceTimeStamp(kTickSpacing);
      FireAllTimers();
    }
    ASSERT_EQ(StopAcquisition(0), S_OK);
    ExpectEveryPacketDelivered();
    ASSERT_EQ(ExitDriver(0), S_OK);
    ASSERT_EQ(g_configuration.GetChildNodeCount(), 0);
  }

  void ExpectEveryPacketDelivered() {
    for (uint16_t s = 0; s < g_configuration.GetChildNodeCount(); ++s) {
      const auto* system = static_cast<const CSystem*>(g_configuration.GetChildNode(s));
      for (uint16_t p = 0; p < system->GetPacketCount(); ++p) {
        const CPacket* packet = system->GetPacket(p);
        if (!packet->IsValidAndActive()) continue;
        EXPECT_GT(Host().CountOf(packet->GetId()), 0u) << "system " << s << " packet " << p;
      }
    }
  }

  TempDirectory directory;
  std::filesystem::path configuration;
  WideString path;
  std::string pristine;
};

TEST_F(DriverCycleTest, AHundredCyclesOfEveryChannelKindLeaveNoHandleOpen) {
  // Whatever a first cycle opens once for the whole process is open before the count.
  RunCycle();
  ASSERT_FALSE(HasFatalFailure());
  uint32_t before = 0;
  const bool counted = COpenHandles::Count(before);
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE(cycle);
    RunCycle();
    ASSERT_FALSE(HasFatalFailure());
  }
  uint32_t after = 0;
  if (!counted || !COpenHandles::Count(after)) {
    GTEST_SKIP() << "the cycles ran, but this platform gives no handle count to compare";
  }
  EXPECT_EQ(after, before);
}

}  // namespace
