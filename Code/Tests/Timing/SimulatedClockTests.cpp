// CSimulatedClock: the clock, the order and times of the ticks the host drives, sleeps, and the
// mode's refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "RtQorApi/MsrTimer.h"
#include "RtQorApi/QorNode.h"
#include "RtQorApi/QorTestSeams.h"
#include "RtQorApi/SimulatedClock.h"
#include "RtQorApi/ThreadTool.h"

namespace {

constexpr QOR_TIMESTAMP kStart = 5000000000;   // an arbitrary first reading of the simulated clock
constexpr QOR_TIMESTAMP kTicksPerMs = 10000;   // 100 ns ticks

QOR_TIMESTAMP Ms(int64_t milliseconds) { return milliseconds * kTicksPerMs; }

struct STick {
  char timer;
  QOR_TIMESTAMP at;  // GetTimeStamp inside the tick, relative to kStart
  bool operator==(const STick& other) const { return timer == other.timer && at == other.at; }
};

std::vector<STick>* g_log = nullptr;

// A timer whose ticks log their name and the clock.
struct SNamedTimer {
  explicit SNamedTimer(char timerName) : name(timerName) {}
  char name;
  CMsrTimer timer;
  // Sleeps this long inside its first tick (0: not at all).
  uint32_t firstSleepMs = 0;
  // Stops itself in this tick (0: never); starts `other` in the first tick when set.
  uint64_t stopAtTick = 0;
  SNamedTimer* other = nullptr;
  uint32_t otherIntervalMs = 0;
};

void QOR_CDECL LogTick(void* context) {
  SNamedTimer& named = *static_cast<SNamedTimer*>(context);
  g_log->push_back({named.name, CQorNode::GetTimeStamp() - kStart});
  const uint64_t tick = named.timer.GetTickCount();
  if (tick == 1 && named.firstSleepMs > 0) CThreadTool::Sleep(named.firstSleepMs);
  if (tick == 1 && named.other != nullptr) {
    EXPECT_EQ(S_OK, named.other->timer.Start(named.otherIntervalMs, named.other, LogTick, ET_TIMER_PERIODIC_ABSOLUTE));
  }
  if (named.stopAtTick != 0 && tick == named.stopAtTick) {
    EXPECT_EQ(S_OK, named.timer.Stop());
  }
  uint64_t ran = 0;
  EXPECT_EQ(QOR_E_TIMER, CSimulatedClock::AdvanceTo(kStart + Ms(1000), &ran));  // not from a tick
}

class SimulatedClock : public ::testing::Test {
 protected:
  void SetUp() override {
    QorTest::Reset();
    g_log = &m_log;
    ASSERT_EQ(S_OK, CSimulatedClock::Enable(kStart));
  }
  void TearDown() override {
    g_log = nullptr;
    QorTest::Reset();
  }
  void Start(SNamedTimer& named, uint32_t intervalMs) {
    ASSERT_EQ(S_OK, named.timer.Start(intervalMs, &named, LogTick, ET_TIMER_PERIODIC_ABSOLUTE));
  }
  uint64_t AdvanceTo(QOR_TIMESTAMP relative) {
    uint64_t ran = 0;
    EXPECT_EQ(S_OK, CSimulatedClock::AdvanceTo(kStart + relative, &ran));
    return ran;
  }
  std::vector<STick> m_log;
};

TEST_F(SimulatedClock, ClockStartsAtTheReadingSetAndSleepsMoveIt) {
  EXPECT_TRUE(CSimulatedClock::IsEnabled());
  EXPECT_EQ(kStart, CQorNode::GetTimeStamp());
  EXPECT_EQ(kStart, CSimulatedClock::GetTime());
  EXPECT_EQ(10000000.0, CQorNode::GetTimeStampFrequency());
  CThreadTool::Sleep(1500);  // returns at once
  CThreadTool::Sleep(20);
  EXPECT_EQ(kStart + Ms(1520), CQorNode::GetTimeStamp());
  // Without timers AdvanceTo only moves the clock, and never back.
  EXPECT_EQ(0u, AdvanceTo(Ms(2000)));
  EXPECT_EQ(kStart + Ms(2000), CQorNode::GetTimeStamp());
  EXPECT_EQ(0u, AdvanceTo(Ms(100)));
  EXPECT_EQ(kStart + Ms(2000), CQorNode::GetTimeStamp());

  ASSERT_EQ(S_OK, CSimulatedClock::Disable());
  EXPECT_FALSE(CSimulatedClock::IsEnabled());
  const QOR_TIMESTAMP before = CQorNode::GetTimeStamp();  // the real clock again
  ASSERT_EQ(S_OK, CSimulatedClock::EnableAtRealTime());
  const QOR_TIMESTAMP start = CQorNode::GetTimeStamp();
  ASSERT_EQ(S_OK, CSimulatedClock::Disable());
  const QOR_TIMESTAMP after = CQorNode::GetTimeStamp();
  EXPECT_LE(before, start);
  EXPECT_LE(start, after);
}

TEST_F(SimulatedClock, TicksRunAtTheirDeadlinesInDeadlineThenStartOrder) {
  SNamedTimer a('a'), b('b'), c('c');
  Start(a, 2);
  Start(b, 3);
  Start(c, 2);
  QOR_TIMESTAMP next = 0;
  ASSERT_TRUE(CSimulatedClock::GetNextDeadline(&next));
  EXPECT_EQ(kStart + Ms(2), next);
  EXPECT_TRUE(m_log.empty());  // nothing ticks by itself

  EXPECT_EQ(8u, AdvanceTo(Ms(6)));  // up to and including the deadline
  const std::vector<STick> expected = {{'a', Ms(2)}, {'c', Ms(2)}, {'b', Ms(3)}, {'a', Ms(4)},
                                       {'c', Ms(4)}, {'a', Ms(6)}, {'b', Ms(6)}, {'c', Ms(6)}};
  EXPECT_EQ(expected, m_log);
  EXPECT_EQ(kStart + Ms(6), CQorNode::GetTimeStamp());
  EXPECT_EQ(3u, a.timer.GetTickCount());
  EXPECT_EQ(2u, b.timer.GetTickCount());

  // Restarted at 6 ms, a falls due at 8 ms with c, but was started after c: it ticks after c.
  ASSERT_EQ(S_OK, a.timer.Stop());
  Start(a, 2);
  m_log.clear();
  EXPECT_EQ(2u, AdvanceTo(Ms(8)));
  EXPECT_EQ((std::vector<STick>{{'c', Ms(8)}, {'a', Ms(8)}}), m_log);
}

TEST_F(SimulatedClock, TicksStopAndStartTimersAndSleepMakesATickLateOnce) {
  SNamedTimer late('l'), started('s'), stopping('x');
  late.firstSleepMs = 25;  // first tick at 10 ms ends at 35 ms
  stopping.stopAtTick = 2;
  stopping.other = &started;
  stopping.otherIntervalMs = 4;  // started in stopping's first tick at 3 ms: deadlines 7, 11, ...
  Start(stopping, 3);
  Start(late, 10);
  AdvanceTo(Ms(45));
  const std::vector<STick> expected = {
      {'x', Ms(3)},  {'x', Ms(6)},  {'s', Ms(7)},   // x stops itself in its second tick
      {'l', Ms(10)},                                // sleeps 25 ms: the clock jumps to 35 ms
      {'s', Ms(35)}, {'l', Ms(35)},                 // one late tick each for the deadlines passed
      {'s', Ms(39)}, {'l', Ms(40)}, {'s', Ms(43)},  // then each on its own grid again
  };
  EXPECT_EQ(expected, m_log);
  EXPECT_FALSE(stopping.timer.IsRunning());
  EXPECT_EQ(kStart + Ms(45), CQorNode::GetTimeStamp());
}

TEST_F(SimulatedClock, RefusesModeChangesWhileATimerRunsAndDrivingWhileOff) {
  SNamedTimer a('a');
  Start(a, 5);
  EXPECT_EQ(QOR_E_CLOCK_BUSY, CSimulatedClock::Disable());
  EXPECT_EQ(QOR_E_CLOCK_BUSY, CSimulatedClock::Enable(0));
  EXPECT_EQ(kStart, CQorNode::GetTimeStamp());
  ASSERT_EQ(S_OK, a.timer.Stop());
  EXPECT_FALSE(CSimulatedClock::GetNextDeadline(nullptr));
  EXPECT_EQ(0u, AdvanceTo(Ms(100)));  // a stopped timer is off the schedule
  EXPECT_TRUE(m_log.empty());
  ASSERT_EQ(S_OK, CSimulatedClock::Disable());
  uint64_t ran = 7;
  EXPECT_EQ(QOR_E_NOT_STARTED, CSimulatedClock::AdvanceTo(kStart, &ran));
  EXPECT_EQ(0u, ran);
  // A timer started in real time is not the host's to drive.
  QorTest::UseManualTimers(true);
  ASSERT_EQ(S_OK, a.timer.Start(5, &a, LogTick, ET_TIMER_PERIODIC_ABSOLUTE));
  ASSERT_EQ(S_OK, CSimulatedClock::Disable());
  EXPECT_EQ(QOR_E_CLOCK_BUSY, CSimulatedClock::Enable(kStart));
  EXPECT_FALSE(CSimulatedClock::GetNextDeadline(nullptr));
}

// Stop and destruction from another thread while the host drives: when Stop returns no tick runs,
// and the drive never touches a timer that is gone.
void QOR_CDECL CountTick(void* context) { static_cast<std::atomic<uint64_t>*>(context)->fetch_add(1); }

TEST_F(SimulatedClock, StopFromAnotherThreadWhileDriving) {
  std::atomic<bool> driving{true};
  std::thread driver([&] {
    QOR_TIMESTAMP until = kStart;
    while (driving.load()) {
      until += Ms(50);
      EXPECT_EQ(S_OK, CSimulatedClock::AdvanceTo(until, nullptr));
    }
  });
  for (int round = 0; round < 200; ++round) {
    std::atomic<uint64_t> ticks{0};
    auto timer = std::make_unique<CMsrTimer>();
    ASSERT_EQ(S_OK, timer->Start(1, &ticks, CountTick, ET_TIMER_PERIODIC_ABSOLUTE));
    while (ticks.load() == 0) std::this_thread::yield();
    ASSERT_EQ(S_OK, timer->Stop());
    const uint64_t atStop = ticks.load();
    timer.reset();
    EXPECT_EQ(atStop, ticks.load());
  }
  driving.store(false);
  driver.join();
}

}  // namespace
