// CMsrTimer with the manual timer seam: the contract of Start and Stop without any thread or wait.
#include <gtest/gtest.h>

#include <vector>

#include "RtQorApi/MsrTimer.h"
#include "RtQorApi/QorTestSeams.h"

namespace {

struct Ticks {
  std::vector<void*> contexts;  // the context of every tick, in order
};

// The callbacks are plain functions whose only argument is the context under test, so they find
// the log through this pointer. It is set only between SetUp and TearDown.
Ticks* g_ticks = nullptr;

void QOR_CDECL RecordTick(void* context) { g_ticks->contexts.push_back(context); }

// Stops the timer given as context from inside its own tick.
void QOR_CDECL StopFromInside(void* context) {
  // The timer must have been started with its own address as context, or this cast is wrong.
  CMsrTimer* timer = static_cast<CMsrTimer*>(context);
  g_ticks->contexts.push_back(context);
  EXPECT_EQ(S_OK, timer->Stop());
  // The timer already counts as stopped here, although its callback has not yet returned.
  EXPECT_FALSE(timer->IsRunning());
  // A restart from inside the tick is refused; the timer stays stopped.
  EXPECT_LT(timer->Start(5, context, StopFromInside, ET_TIMER_PERIODIC_ABSOLUTE), 0);
}

// Puts every test on manual timers with an empty log; GoogleTest builds a new fixture object for
// each test, so no ticks carry over.
class ManualTimer : public ::testing::Test {
 protected:
  void SetUp() override {
    QorTest::Reset();
    QorTest::UseManualTimers(true);
    g_ticks = &m_ticks;
  }
  void TearDown() override {
    g_ticks = nullptr;
    QorTest::Reset();
  }
  Ticks m_ticks;
  // Only the address matters, as a recognisable context; the value is not read.
  int m_context = 0;
};

// Follows one timer through start, three ticks, stop and restart, checking the timer's own state
// against the list of running timers at each stage.
TEST_F(ManualTimer, TicksOnlyWhenFiredWithItsContextUntilStopped) {
  CMsrTimer timer;
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_FALSE(QorTest::FireTimer(timer));  // not started

  ASSERT_EQ(S_OK, timer.Start(10, &m_context, RecordTick, ET_TIMER_PERIODIC_ABSOLUTE));
  EXPECT_TRUE(timer.IsRunning());
  EXPECT_EQ(10u, timer.GetInterval());
  EXPECT_EQ(&m_context, timer.GetContext());
  EXPECT_TRUE(m_ticks.contexts.empty());  // nothing ticks by itself
  ASSERT_EQ(1u, QorTest::GetRunningTimerCount());
  EXPECT_EQ(&timer, QorTest::GetRunningTimer(0));
  // An index past the end gives null, here 1 with one timer running.
  EXPECT_EQ(nullptr, QorTest::GetRunningTimer(1));

  for (int i = 0; i < 3; ++i) EXPECT_TRUE(QorTest::FireTimer(timer));
  EXPECT_EQ(std::vector<void*>(3, &m_context), m_ticks.contexts);
  EXPECT_EQ(3u, timer.GetTickCount());

  EXPECT_EQ(S_OK, timer.Stop());
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_EQ(0u, QorTest::GetRunningTimerCount());
  EXPECT_FALSE(QorTest::FireTimer(timer));  // no tick after Stop
  EXPECT_EQ(3u, m_ticks.contexts.size());
  EXPECT_EQ(S_OK, timer.Stop());  // stopping a stopped timer is fine

  // A new start counts its own ticks.
  ASSERT_EQ(S_OK, timer.Start(20, nullptr, RecordTick, ET_TIMER_PERIODIC_ABSOLUTE));
  // The three ticks of the first run are not carried over, while the log in m_ticks keeps them and
  // grows to four entries.
  EXPECT_EQ(0u, timer.GetTickCount());
  EXPECT_TRUE(QorTest::FireTimer(timer));
  EXPECT_EQ(1u, timer.GetTickCount());
  EXPECT_EQ(nullptr, m_ticks.contexts.back());
}

TEST_F(ManualTimer, RefusesBadStartsAndKeepsARunningTimerAsItWas) {
  // Each row spoils one argument of an otherwise valid start, so the refusal can be traced to that
  // argument.
  const struct {
    const char* what;
    uint32_t interval;
    QOR_TIMER_CALLBACK callback;
    ET_TIMER_DEFINITION definition;
  } refused[] = {
      {"interval 0", 0, RecordTick, ET_TIMER_PERIODIC_ABSOLUTE},
      {"no callback", 10, nullptr, ET_TIMER_PERIODIC_ABSOLUTE},
      {"periodic without absolute deadlines", 10, RecordTick, ET_TIMER_PERIODIC},
      {"absolute deadlines, not periodic", 10, RecordTick, ET_TIMER_ABSOLUTE_DEADLINES},
      {"no definition", 10, RecordTick, static_cast<ET_TIMER_DEFINITION>(0)},
      {"unknown bits", 10, RecordTick, static_cast<ET_TIMER_DEFINITION>(ET_TIMER_PERIODIC_ABSOLUTE | 0x100)},
  };
  // One timer goes through all the rows, so the valid start after the loop also shows that
  // refusals leave it usable.
  CMsrTimer timer;
  for (const auto& start : refused) {
    SCOPED_TRACE(start.what);
    // Failure HRESULTs are negative, so this accepts any error code without fixing which one.
    EXPECT_LT(timer.Start(start.interval, &m_context, start.callback, start.definition), 0);
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_EQ(0u, QorTest::GetRunningTimerCount());
  }

  ASSERT_EQ(S_OK, timer.Start(10, &m_context, RecordTick, ET_TIMER_PERIODIC_ABSOLUTE));
  int other = 0;
  // Interval and context both differ from the running ones (30 against 10, &other against
  // &m_context), so a refused start that overwrote either would show in the checks below.
  EXPECT_LT(timer.Start(30, &other, RecordTick, ET_TIMER_PERIODIC_ABSOLUTE), 0);
  EXPECT_EQ(10u, timer.GetInterval());
  EXPECT_EQ(&m_context, timer.GetContext());
  EXPECT_EQ(1u, QorTest::GetRunningTimerCount());
  EXPECT_TRUE(QorTest::FireTimer(timer));
  EXPECT_EQ(std::vector<void*>{&m_context}, m_ticks.contexts);
}

// The start order differs from the declaration order, so a list sorted by construction would fail.
TEST_F(ManualTimer, RunningTimersAreListedInStartOrderAndLeaveTheListWhenStoppedOrDestroyed) {
  CMsrTimer first;
  CMsrTimer second;
  // Allocated on the heap so that its destructor can run in the middle of the test, while another
  // timer is still running.
  CMsrTimer* third = new CMsrTimer;
  ASSERT_EQ(S_OK, second.Start(1, nullptr, RecordTick, ET_TIMER_PERIODIC_ABSOLUTE));
  ASSERT_EQ(S_OK, first.Start(1, nullptr, RecordTick, ET_TIMER_PERIODIC_ABSOLUTE));
  ASSERT_EQ(S_OK, third->Start(1, nullptr, RecordTick, ET_TIMER_PERIODIC_ABSOLUTE));
  ASSERT_EQ(3u, QorTest::GetRunningTimerCount());
  EXPECT_EQ(&second, QorTest::GetRunningTimer(0));
  EXPECT_EQ(&first, QorTest::GetRunningTimer(1));
  EXPECT_EQ(third, QorTest::GetRunningTimer(2));

  first.Stop();
  delete third;  // the destructor stops it
  ASSERT_EQ(1u, QorTest::GetRunningTimerCount());
  // The entries at indexes 1 and 2 are gone, and the remaining timer keeps index 0.
  EXPECT_EQ(&second, QorTest::GetRunningTimer(0));
}

// The timer is its own context, which lets the callback stop it. The checks inside the callback
// cover the state during the tick, those here the state after it.
TEST_F(ManualTimer, StopFromInsideItsTickEndsTheTicking) {
  CMsrTimer timer;
  ASSERT_EQ(S_OK, timer.Start(5, &timer, StopFromInside, ET_TIMER_PERIODIC_ABSOLUTE));
  EXPECT_TRUE(QorTest::FireTimer(timer));  // the tick that stops it did run
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_EQ(0u, QorTest::GetRunningTimerCount());
  EXPECT_FALSE(QorTest::FireTimer(timer));
  // The refused second firing added nothing to the log: one entry, from the tick that stopped the
  // timer.
  EXPECT_EQ(1u, m_ticks.contexts.size());
  // Outside the tick it starts again.
  EXPECT_EQ(S_OK, timer.Start(5, &timer, RecordTick, ET_TIMER_PERIODIC_ABSOLUTE));
}

// The seam decides the kind of timer at Start, not at each tick: one started as manual can still
// be fired by hand after manual timers are switched off.
TEST_F(ManualTimer, KeepsItsKindWhenTheSeamChanges) {
  CMsrTimer timer;
  ASSERT_EQ(S_OK, timer.Start(1000, &m_context, RecordTick, ET_TIMER_PERIODIC_ABSOLUTE));
  QorTest::UseManualTimers(false);
  EXPECT_TRUE(QorTest::FireTimer(timer));
  EXPECT_EQ(1u, m_ticks.contexts.size());
}

}  // namespace
