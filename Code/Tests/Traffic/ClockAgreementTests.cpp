// A system with one traffic channel delivers the same records in real time as in simulated time over
// the periods both ran, however late its timer ticks: the draws come from the timer thread's own rand,
// from its start, one period after the other. The real-time run here is a late timer as the manual
// clock makes it, its ticks fired from a thread of their own (as a real timer's) at deadlines that a
// pattern makes late by up to several intervals; the simulated run is the host library's simulated
// clock. No wall clock is involved.
#include <thread>

#include "Driver/EntryPoints.h"
#include "RtQorApi/QorNode.h"
#include "RtQorApi/SimulatedClock.h"
#include "TrafficTestSupport.h"

namespace {

constexpr int64_t kStart = 900000000000;  // an arbitrary first reading of both clocks
constexpr int64_t kTicks = 2000;          // timer ticks of the real-time run (1 ms each)

struct SLayout {
  const char* name;
  const char* module;  // the module's JSON: kind, type and, for CAN, the switches
  const char* packet;  // the packet's type and bus format
  std::size_t frameBytes;

  static constexpr SLayout Can(const char* name, const char* packet, std::size_t frameBytes) {
    return {name,
            R"("kind": 33, "type": 3, "parameters": { "errorFrames": true, "remoteFrames": true, "dataFrames": true,
                "statusFrames": true, "statisticFrames": true, "transmitFrames": true })",
            packet, frameBytes};
  }
  static constexpr SLayout FlexRay(const char* name, const char* packet) {
    return {name, R"("kind": 33, "type": 4)", packet, 272};
  }
};

constexpr SLayout kLayouts[] = {
    SLayout::Can("CAN", R"("type": 7, "busFormat": 258)", 16),
    SLayout::Can("CAN FD dual", R"("type": 7, "busFormat": 265)", 72),
    SLayout::FlexRay("FlexRay dual", R"("type": 9, "busFormat": 266)"),
};

constexpr uint32_t kChannelId = 3;

std::string ConfigurationOf(const SLayout& layout) {
  return std::string(R"({ "format": "RtQorConfiguration", "version": 1, "systems": [
    { "driver": "44454D4F-0001-151A-4445-4D4F2D514F52", "kind": 16, "type": 1, "id": 1, "name": "Bus",
      "children": [ { "id": 2, "name": "Module", )") +
         layout.module + R"(, "children": [ { "kind": 48, "id": 3, "name": "Traffic", "sampleRate": 1000.0, )" +
         layout.packet + R"( } ] } ] } ] })";
}

// Lateness of tick k in timer intervals: mostly on time, now and then one to five intervals late.
int64_t LateIntervals(int64_t k) { return k % 97 == 0 ? 5 : k % 13 == 0 ? 1 : k % 31 == 0 ? 3 : 0; }

class ClockAgreementTest : public TrafficTest {
 protected:
  void SetUp() override {
    TrafficTest::SetUp();
    ScriptedDraws::Uninstall();  // the plug-in's own rand
    QorTest::Reset();
    QorTest::RecordSleeps(true);
  }
  void TearDown() override {
    CSimulatedClock::Disable();
    TrafficTest::TearDown();
  }

  void UseLayout(const SLayout& layout) {
    const std::size_t frameBytes = layout.frameBytes;
    const bool flexRay = frameBytes == 272;
    Traffic().SetLengthRule([frameBytes, flexRay](uint32_t, const uint8_t* record) -> std::size_t {
      return !flexRay && record[0] == 0x60 ? 16 : frameBytes;
    });
    m_path = ToWide(m_directory.WriteFile("traffic.json", ConfigurationOf(layout)));
  }

  // Simulated: InitHardware's waits move the clock; the acquisition starts where they end.
  std::vector<TrafficRecord> RunSimulated(int64_t& started) {
    Traffic().Clear();
    EXPECT_EQ(S_OK, CSimulatedClock::Enable(kStart));
    EXPECT_EQ(S_OK, InitHardware(m_path.c_str(), 0));
    started = CQorNode::GetTimeStamp();
    EXPECT_EQ(S_OK, PrepareAcquisition(0));
    EXPECT_EQ(S_OK, StartAcquisition(0));
    EXPECT_EQ(S_OK, CSimulatedClock::AdvanceTo(started + kTicks * 10000, nullptr));
    EXPECT_EQ(S_OK, StopAcquisition(0));
    EXPECT_EQ(S_OK, FinishAcquisition(0));
    EXPECT_EQ(S_OK, CSimulatedClock::Disable());
    return Traffic().RecordsOf(kChannelId);
  }

  // Real time with a late timer, from the same start: the last tick on time, at the simulated run's end.
  std::vector<TrafficRecord> RunLate(int64_t started) {
    Traffic().Clear();
    QorTest::UseManualClock(true);
    QorTest::UseManualTimers(true);
    EXPECT_EQ(S_OK, InitHardware(m_path.c_str(), 0));
    QorTest::SetTimeStamp(started);
    EXPECT_EQ(S_OK, PrepareAcquisition(0));
    EXPECT_EQ(S_OK, StartAcquisition(0));
    EXPECT_EQ(1u, QorTest::GetRunningTimerCount());
    CMsrTimer* const timer = QorTest::GetRunningTimer(0);
    std::thread ticks([timer, started] {
      int64_t ranAt = started;
      for (int64_t k = 1; k <= kTicks; ++k) {
        const int64_t at = started + (k + (k < kTicks ? LateIntervals(k) : 0)) * 10000;
        if (at <= ranAt) continue;  // a late tick covered this deadline
        QorTest::SetTimeStamp(at);
        EXPECT_TRUE(QorTest::FireTimer(*timer));
        ranAt = at;
      }
    });
    ticks.join();
    EXPECT_EQ(S_OK, StopAcquisition(0));
    EXPECT_EQ(S_OK, FinishAcquisition(0));
    return Traffic().RecordsOf(kChannelId);
  }

  TempDirectory m_directory;
  WideString m_path;
};

TEST_F(ClockAgreementTest, ALateRealTimeRunDeliversTheSimulatedRunsRecords) {
  for (const SLayout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    UseLayout(layout);
    int64_t started = 0;
    const std::vector<TrafficRecord> simulated = RunSimulated(started);
    const std::vector<TrafficRecord> late = RunLate(started);
    ASSERT_GT(simulated.size(), 400u);  // 201 periods, two frames each at the least
    ASSERT_EQ(simulated.size(), late.size());
    for (std::size_t i = 0; i < simulated.size(); ++i) {
      ASSERT_EQ(simulated[i].timeStamp, late[i].timeStamp) << "record " << i;
      ASSERT_EQ(simulated[i].bytes, late[i].bytes) << "record " << i;
    }
  }
}

}  // namespace
