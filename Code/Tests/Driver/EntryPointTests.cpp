/*
 * Drives the driver's entry points directly and checks their return codes against the global state
 * they leave behind: the driver handle, the running library, the configuration tree and the two
 * callback slots. A trace sink installed by the fixture collects each trace call into a shared
 * list, so a test can tell one version line from silence. InitDriver has to come before
 * ExitDriver, since an exit with no running library returns a failure.
 */
#include <string>
#include <vector>

#include "DriverTestSupport.h"

namespace {

struct TraceLine {
  std::u16string source;
  std::u16string text;
};
std::vector<TraceLine> g_traceLines;

// Both texts are copied into strings of the list's own, so the checks don't depend on the caller's
// buffers after the call.
void QOR_CDECL CaptureTrace(void*, const WCHAR* source, const WCHAR* text) {
  g_traceLines.push_back({ToU16(source), ToU16(text)});
}

class EntryPointTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    g_traceLines.clear();
    CQorConfiguration::SetTraceSink(&CaptureTrace, nullptr);
    // InitDriver fails while the library is already running, so one left running by other code
    // would break the first call of a test.
    if (CQorNode::IsLibraryStarted()) CQorNode::ExitLibrary();
  }
  void TearDown() override {
    // A test that ends between InitDriver and ExitDriver leaves the library running; stopping it
    // here keeps the next test independent.
    if (CQorNode::IsLibraryStarted()) CQorNode::ExitLibrary();
    CQorConfiguration::SetTraceSink(nullptr, nullptr);
    PluginTest::TearDown();
  }
};

TEST_F(EntryPointTest, InitDriverStartsTheLibraryKeepsTheHandleAndTracesOneVersionLine) {
  EXPECT_EQ(InitDriver(0x1234, QOR_TEXT("test host"), 0), S_OK);
  EXPECT_EQ(g_driverHandle, 0x1234u);
  EXPECT_TRUE(CQorNode::IsLibraryStarted());
  ASSERT_EQ(g_traceLines.size(), 1u);
  EXPECT_EQ(g_traceLines[0].source, u"VarnexDemo");
  EXPECT_EQ(g_traceLines[0].text, u"Diagnostics-Version: 01.05.00.57512");
  EXPECT_EQ(ExitDriver(0), S_OK);
  EXPECT_FALSE(CQorNode::IsLibraryStarted());
}

TEST_F(EntryPointTest, InitDriverWhoseLibraryDoesNotStartFailsWithoutTrace) {
  QorTest::FailLibraryStart(true);
  EXPECT_EQ(InitDriver(77, nullptr, 0), E_FAIL);
  EXPECT_EQ(g_driverHandle, 77u);  // stored before the start was tried
  EXPECT_TRUE(g_traceLines.empty());
  QorTest::FailLibraryStart(false);
  // A second start while the library runs is refused by the library, and traces nothing either.
  ASSERT_EQ(InitDriver(1, nullptr, 0), S_OK);
  // The successful start just above traced its version line; dropping it lets the next check see
  // only what the refused start adds.
  g_traceLines.clear();
  EXPECT_EQ(InitDriver(2, nullptr, 0), E_FAIL);
  EXPECT_TRUE(g_traceLines.empty());
}

TEST_F(EntryPointTest, ExitDriverClearsTheTreeAndPassesOnTheLibrarysResult) {
  ASSERT_EQ(InitDriver(1, nullptr, 0), S_OK);
  AddTestSystem({Sawtooth(10)});
  EXPECT_EQ(ExitDriver(0), S_OK);
  EXPECT_EQ(g_configuration.GetChildNodeCount(), 0);
  EXPECT_LT(ExitDriver(0), 0);  // the library was not running any more
}

TEST_F(EntryPointTest, SetCallbacksReplacesBothCallbacks) {
  // Null goes in first, so the later checks can't pass merely because the recorder's functions
  // were stored already.
  EXPECT_EQ(SetCallbacks(nullptr, 0, nullptr, 0), S_OK);
  EXPECT_EQ(DataCallback.load(), nullptr);
  EXPECT_EQ(ProgressCallback.load(), nullptr);
  EXPECT_EQ(SetCallbacks(&HostRecorder::OnData, 5, &HostRecorder::OnProgress, 6), S_OK);
  EXPECT_EQ(DataCallback.load(), &HostRecorder::OnData);
  EXPECT_EQ(ProgressCallback.load(), &HostRecorder::OnProgress);
}

TEST_F(EntryPointTest, FixedResultEntryPointsIgnoreTheirArguments) {
  for (uint32_t argument : {0u, 1u, 0xFFFFFFFFu}) {
    EXPECT_EQ(FinishAcquisition(argument), S_OK);
    EXPECT_EQ(GetPacketValue(argument, argument, argument, argument), E_FAIL);
    EXPECT_EQ(ExecuteCommand(argument, argument, argument, argument), E_FAIL);
  }
}

}  // namespace
