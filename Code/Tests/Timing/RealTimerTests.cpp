// CMsrTimer on its own thread. These tests wait for events (with generous bounds that only catch a
// hang) and check what happened, never how long it took.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/TargetRandom.h"
#include "RtQorApi/MsrTimer.h"
#include "RtQorApi/QorTestSeams.h"

namespace {

constexpr std::chrono::seconds kHangBound{60};

// What one timer's ticks did, as its callback saw it.
struct Probe {
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t ticks = 0;
  bool wrongContext = false;
  bool onTestThread = false;
  std::thread::id testThread = std::this_thread::get_id();
  // Set by the test once Stop has returned: a tick that sees it set ran too late.
  std::atomic<bool> stopReturned{false};
  std::atomic<bool> tickAfterStop{false};
  // For the ticks that stop their own timer or block.
  CMsrTimer* timer = nullptr;
  uint64_t stopAtTick = 0;
  HRESULT stopResult = E_FAIL;
  bool blockFirstTick = false;
  bool entered = false;
  bool released = false;
  bool stopReturnedWhileTickRan = false;

  bool WaitFor(uint64_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kHangBound, [&] { return ticks >= count; });
  }
  uint64_t Ticks() {
    std::lock_guard<std::mutex> lock(mutex);
    return ticks;
  }
};

void QOR_CDECL OnTick(void* context) {
  Probe* probe = static_cast<Probe*>(context);
  if (probe->stopReturned.load()) probe->tickAfterStop.store(true);
  std::unique_lock<std::mutex> lock(probe->mutex);
  ++probe->ticks;
  if (std::this_thread::get_id() == probe->testThread) probe->onTestThread = true;
  if (probe->ticks == probe->stopAtTick) {
    lock.unlock();
    const HRESULT result = probe->timer->Stop();  // from inside: must not wait for this tick
    lock.lock();
    probe->stopResult = result;
  }
  if (probe->blockFirstTick && probe->ticks == 1) {
    probe->entered = true;
    probe->changed.notify_all();
    probe->changed.wait_for(lock, kHangBound, [&] { return probe->released; });
    probe->stopReturnedWhileTickRan = probe->stopReturned.load();
  }
  probe->changed.notify_all();
}

class RealTimer : public ::testing::Test {
 protected:
  void SetUp() override { QorTest::Reset(); }
  void TearDown() override { QorTest::Reset(); }

  // Lets time pass, measured in ticks of another timer: a tick of a stopped timer that was still
  // coming would arrive meanwhile.
  static void LetTicksPass(uint64_t count) {
    Probe witness;
    CMsrTimer timer;
    ASSERT_EQ(S_OK, timer.Start(1, &witness, OnTick, ET_TIMER_PERIODIC_ABSOLUTE));
    ASSERT_TRUE(witness.WaitFor(count));
  }
};

TEST_F(RealTimer, TicksOnItsOwnThreadWithItsContextAndNoneAfterStop) {
  Probe probe;
  CMsrTimer timer;
  ASSERT_EQ(S_OK, timer.Start(1, &probe, OnTick, ET_TIMER_PERIODIC_ABSOLUTE));
  EXPECT_EQ(1u, QorTest::GetRunningTimerCount());
  ASSERT_TRUE(probe.WaitFor(5));

  EXPECT_EQ(S_OK, timer.Stop());
  probe.stopReturned.store(true);
  const uint64_t ticksAtStop = probe.Ticks();
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_EQ(0u, QorTest::GetRunningTimerCount());
  EXPECT_EQ(ticksAtStop, timer.GetTickCount());

  LetTicksPass(20);
  EXPECT_FALSE(probe.tickAfterStop.load());
  EXPECT_EQ(ticksAtStop, probe.Ticks());
  EXPECT_FALSE(probe.onTestThread);
}

TEST_F(RealTimer, StopFromInsideItsCallbackEndsTheTicking) {
  Probe probe;
  CMsrTimer timer;
  probe.timer = &timer;
  probe.stopAtTick = 3;
  ASSERT_EQ(S_OK, timer.Start(1, &probe, OnTick, ET_TIMER_PERIODIC_ABSOLUTE));
  ASSERT_TRUE(probe.WaitFor(3));
  {
    std::unique_lock<std::mutex> lock(probe.mutex);
    ASSERT_TRUE(probe.changed.wait_for(lock, kHangBound, [&] { return probe.stopResult == S_OK; }));
  }
  EXPECT_FALSE(timer.IsRunning());
  LetTicksPass(20);
  EXPECT_EQ(3u, probe.Ticks());
  // Stopping again from outside joins what is left and may restart.
  EXPECT_EQ(S_OK, timer.Stop());
  probe.stopAtTick = 0;
  ASSERT_EQ(S_OK, timer.Start(1, &probe, OnTick, ET_TIMER_PERIODIC_ABSOLUTE));
  ASSERT_TRUE(probe.WaitFor(4));
}

TEST_F(RealTimer, StopReturnsOnlyAfterTheRunningTickEnded) {
  Probe probe;
  CMsrTimer timer;
  probe.blockFirstTick = true;
  ASSERT_EQ(S_OK, timer.Start(1, &probe, OnTick, ET_TIMER_PERIODIC_ABSOLUTE));
  {
    std::unique_lock<std::mutex> lock(probe.mutex);
    ASSERT_TRUE(probe.changed.wait_for(lock, kHangBound, [&] { return probe.entered; }));
  }
  std::thread stopper([&] {
    timer.Stop();
    probe.stopReturned.store(true);
  });
  {
    std::lock_guard<std::mutex> lock(probe.mutex);
    probe.released = true;
  }
  probe.changed.notify_all();
  stopper.join();
  EXPECT_FALSE(probe.stopReturnedWhileTickRan);
}

TEST_F(RealTimer, DestructorStopsARunningTimer) {
  Probe probe;
  {
    CMsrTimer timer;
    ASSERT_EQ(S_OK, timer.Start(1, &probe, OnTick, ET_TIMER_PERIODIC_ABSOLUTE));
    ASSERT_TRUE(probe.WaitFor(2));
  }
  probe.stopReturned.store(true);
  EXPECT_EQ(0u, QorTest::GetRunningTimerCount());
  const uint64_t ticksAtStop = probe.Ticks();
  LetTicksPass(10);
  EXPECT_FALSE(probe.tickAfterStop.load());
  EXPECT_EQ(ticksAtStop, probe.Ticks());
}



// Every start runs on a new thread (no thread kept from an earlier start): whatever a thread keeps,
// the target's rand state included, starts afresh with each start.
struct SDrawProbe {
  std::mutex mutex;
  std::condition_variable drawn;
  std::vector<int> firstDraws;  // the first draw of each start's first tick
  bool drewThisStart = false;
};

void QOR_CDECL DrawTick(void* context) {
  SDrawProbe& probe = *static_cast<SDrawProbe*>(context);
  std::lock_guard<std::mutex> lock(probe.mutex);
  if (probe.drewThisStart) return;
  probe.drewThisStart = true;
  probe.firstDraws.push_back(TargetRand());
  TargetRand();  // the thread's state moves on
  probe.drawn.notify_all();
}

TEST(RealTimerTest, EachStartTicksOnAFreshThread) {
  QorTest::Reset();
  SDrawProbe probe;
  CMsrTimer timer;
  for (std::size_t start = 1; start <= 2; ++start) {
    {
      std::lock_guard<std::mutex> lock(probe.mutex);
      probe.drewThisStart = false;
    }
    ASSERT_EQ(S_OK, timer.Start(1, &probe, DrawTick, ET_TIMER_PERIODIC_ABSOLUTE));
    {
      std::unique_lock<std::mutex> lock(probe.mutex);
      ASSERT_TRUE(probe.drawn.wait_for(lock, kHangBound, [&] { return probe.firstDraws.size() == start; }));
    }
    ASSERT_EQ(S_OK, timer.Stop());
  }
  EXPECT_EQ((std::vector<int>{41, 41}), probe.firstDraws);  // the runtime's first draw, twice
}

}  // namespace
