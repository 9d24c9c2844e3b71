// CSimulatedClock: the clock, the times of the ticks the host drives (each timer's on a thread of its
// own, side by side with the others'), sleeps, and the mode's refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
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

// A timer whose ticks log the clock (relative to kStart) and their thread, each timer in a log of its
// own: the timers tick on threads of their own, side by side.
struct SNamedTimer {
  explicit SNamedTimer(char timerName) : name(timerName) {}
  char name;
  CMsrTimer timer;
  std::vector<QOR_TIMESTAMP> at;
  std::vector<std::thread::id> threads;
  std::vector<int> onThread;  // the ticks that ran on the tick's thread so far, this one included
  // Sleeps this long inside its first tick (0: not at all).
  uint32_t firstSleepMs = 0;
  // Stops itself in this tick (0: never); starts `other` in the first tick when set.
  uint64_t stopAtTick = 0;
  SNamedTimer* other = nullptr;
  uint32_t otherIntervalMs = 0;
};

thread_local int t_ticksOnThisThread = 0;

void QOR_CDECL LogTick(void* context) {
  SNamedTimer& named = *static_cast<SNamedTimer*>(context);
  named.onThread.push_back(++t_ticksOnThisThread);
  named.at.push_back(CQorNode::GetTimeStamp() - kStart);
  named.threads.push_back(std::this_thread::get_id());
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

std::vector<QOR_TIMESTAMP> MsList(std::initializer_list<int64_t> milliseconds) {
  std::vector<QOR_TIMESTAMP> ticks;
  for (int64_t value : milliseconds) ticks.push_back(Ms(value));
  return ticks;
}

class SimulatedClock : public ::testing::Test {
 protected:
  void SetUp() override {
    QorTest::Reset();
    ASSERT_EQ(S_OK, CSimulatedClock::Enable(kStart));
  }
  void TearDown() override { QorTest::Reset(); }
  void Start(SNamedTimer& named, uint32_t intervalMs) {
    ASSERT_EQ(S_OK, named.timer.Start(intervalMs, &named, LogTick, ET_TIMER_PERIODIC_ABSOLUTE));
  }
  uint64_t AdvanceTo(QOR_TIMESTAMP relative) {
    uint64_t ran = 0;
    EXPECT_EQ(S_OK, CSimulatedClock::AdvanceTo(kStart + relative, &ran));
    return ran;
  }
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

TEST_F(SimulatedClock, EachTimerTicksAtItsDeadlinesOnAThreadOfItsOwn) {
  SNamedTimer a('a'), b('b'), c('c');
  Start(a, 2);
  Start(b, 3);
  Start(c, 2);
  QOR_TIMESTAMP next = 0;
  ASSERT_TRUE(CSimulatedClock::GetNextDeadline(&next));
  EXPECT_EQ(kStart + Ms(2), next);
  EXPECT_TRUE(a.at.empty());  // nothing ticks by itself

  EXPECT_EQ(8u, AdvanceTo(Ms(6)));  // up to and including the deadline
  EXPECT_EQ(MsList({2, 4, 6}), a.at);
  EXPECT_EQ(MsList({3, 6}), b.at);
  EXPECT_EQ(MsList({2, 4, 6}), c.at);
  EXPECT_EQ(kStart + Ms(6), CQorNode::GetTimeStamp());
  EXPECT_EQ(3u, a.timer.GetTickCount());
  EXPECT_EQ(2u, b.timer.GetTickCount());
  // One thread per timer, none of them the driving thread, the same for every tick of a start.
  const std::thread::id here = std::this_thread::get_id();
  EXPECT_NE(here, a.threads[0]);
  EXPECT_NE(a.threads[0], b.threads[0]);
  EXPECT_NE(a.threads[0], c.threads[0]);
  EXPECT_NE(b.threads[0], c.threads[0]);
  EXPECT_EQ(a.threads[0], a.threads[2]);

  // Restarted at 6 ms, a falls due at 8 ms, on a new thread: what the thread keeps starts afresh.
  ASSERT_EQ(S_OK, a.timer.Stop());
  Start(a, 2);
  EXPECT_EQ(2u, AdvanceTo(Ms(8)));
  EXPECT_EQ(MsList({2, 4, 6, 8}), a.at);
  EXPECT_EQ(MsList({2, 4, 6, 8}), c.at);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 1}), a.onThread);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), c.onThread);
}

// Two timers' ticks run at the same time: each one's first tick waits until the other's has begun.
// Run one after the other, the first would wait in vain (and give up after a generous bound).
struct SMeeting {
  std::mutex mutex;
  std::condition_variable arrived;
  int inside = 0;
  bool met[2] = {false, false};
};

struct SMeetingTimer {
  SMeeting* meeting;
  int index;
  CMsrTimer timer;
};

void QOR_CDECL MeetTick(void* context) {
  SMeetingTimer& self = *static_cast<SMeetingTimer*>(context);
  if (self.timer.GetTickCount() != 1) return;
  SMeeting& meeting = *self.meeting;
  std::unique_lock<std::mutex> lock(meeting.mutex);
  ++meeting.inside;
  meeting.arrived.notify_all();
  meeting.met[self.index] =
      meeting.arrived.wait_for(lock, std::chrono::seconds(30), [&meeting] { return meeting.inside == 2; });
}

TEST_F(SimulatedClock, TimersTickSideBySide) {
  SMeeting meeting;
  SMeetingTimer first{&meeting, 0, {}}, second{&meeting, 1, {}};
  ASSERT_EQ(S_OK, first.timer.Start(1, &first, MeetTick, ET_TIMER_PERIODIC_ABSOLUTE));
  ASSERT_EQ(S_OK, second.timer.Start(1, &second, MeetTick, ET_TIMER_PERIODIC_ABSOLUTE));
  EXPECT_EQ(20u, AdvanceTo(Ms(10)));
  EXPECT_TRUE(meeting.met[0]);
  EXPECT_TRUE(meeting.met[1]);
}

TEST_F(SimulatedClock, TicksStopAndStartTimersAndSleepMakesOnlyItsOwnTimerLate) {
  SNamedTimer late('l'), started('s'), stopping('x');
  late.firstSleepMs = 25;  // first tick at 10 ms ends at 35 ms
  stopping.stopAtTick = 2;
  stopping.other = &started;
  stopping.otherIntervalMs = 4;  // started in stopping's first tick at 3 ms: deadlines 7, 11, ...
  Start(stopping, 3);
  Start(late, 10);
  AdvanceTo(Ms(45));
  EXPECT_EQ(MsList({3, 6}), stopping.at);  // stops itself in its second tick
  // Sleeps 25 ms in its tick at 10 ms: one late tick at 35 ms for the deadlines passed, then its grid.
  EXPECT_EQ(MsList({10, 35, 40}), late.at);
  // The other timers' clocks are their own: the sleep does not make them late.
  EXPECT_EQ(MsList({7, 11, 15, 19, 23, 27, 31, 35, 39, 43}), started.at);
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
  EXPECT_TRUE(a.at.empty());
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
