#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "RtQorApi/QorNode.h"
#include "RtQorApi/QorTestSeams.h"
#include "RtQorApi/ThreadTool.h"

namespace {

class Clock : public ::testing::Test {
 protected:
  void SetUp() override { QorTest::Reset(); }
  void TearDown() override { QorTest::Reset(); }
};

QOR_TIMESTAMP SteadyTicks() {
  // 100 ns ticks of the standard library's monotonic clock.
  return std::chrono::duration_cast<std::chrono::duration<QOR_TIMESTAMP, std::ratio<1, 10000000>>>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TEST_F(Clock, RealClockCountsTenMillionTicksPerSecondOfTheMonotonicClock) {
  EXPECT_EQ(10000000.0, CQorNode::GetTimeStampFrequency());
  // Bracketed by the standard monotonic clock read before and after: same epoch, same unit. One tick
  // of slack for the two clocks' rounding.
  const QOR_TIMESTAMP before = SteadyTicks();
  const QOR_TIMESTAMP now = CQorNode::GetTimeStamp();
  const QOR_TIMESTAMP after = SteadyTicks();
  EXPECT_LE(before - 1, now);
  EXPECT_LE(now, after + 1);
  EXPECT_LE(now, CQorNode::GetTimeStamp());  // never goes back
}

TEST_F(Clock, ManualClockGivesTheTimeAndFrequencySet) {
  QorTest::UseManualClock(true);
  EXPECT_EQ(0, CQorNode::GetTimeStamp());
  QorTest::SetTimeStamp(5000000000LL);  // past 32 bits
  EXPECT_EQ(5000000000LL, CQorNode::GetTimeStamp());
  EXPECT_EQ(5000000000LL, CQorNode::GetTimeStamp());  // stands still until moved
  QorTest::AdvanceTimeStamp(250);
  EXPECT_EQ(5000000250LL, CQorNode::GetTimeStamp());
  QorTest::AdvanceTimeStamp(-50);
  EXPECT_EQ(5000000200LL, CQorNode::GetTimeStamp());
  // Moving on after every read: each read has a time of its own.
  QorTest::AdvanceOnEveryRead(3);
  EXPECT_EQ(5000000200LL, CQorNode::GetTimeStamp());
  EXPECT_EQ(5000000203LL, CQorNode::GetTimeStamp());
  QorTest::AdvanceOnEveryRead(0);
  EXPECT_EQ(5000000206LL, CQorNode::GetTimeStamp());
  EXPECT_EQ(5000000206LL, CQorNode::GetTimeStamp());

  EXPECT_EQ(10000000.0, CQorNode::GetTimeStampFrequency());
  QorTest::SetTimeStampFrequency(1000.0);
  EXPECT_EQ(1000.0, CQorNode::GetTimeStampFrequency());
  for (double refused : {0.0, -5.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    QorTest::SetTimeStampFrequency(refused);
    EXPECT_EQ(1000.0, CQorNode::GetTimeStampFrequency()) << refused;
  }
}

TEST_F(Clock, ResetReturnsToTheRealClock) {
  QorTest::UseManualClock(true);
  QorTest::SetTimeStamp(-7);
  QorTest::SetTimeStampFrequency(1000.0);
  QorTest::Reset();
  const QOR_TIMESTAMP before = SteadyTicks();
  EXPECT_LE(before - 1, CQorNode::GetTimeStamp());
  EXPECT_EQ(10000000.0, CQorNode::GetTimeStampFrequency());
  // The manual time starts from 0 again.
  QorTest::UseManualClock(true);
  EXPECT_EQ(0, CQorNode::GetTimeStamp());
}

TEST_F(Clock, RecordedSleepsAreKeptInOrderAndNotWaited) {
  QorTest::RecordSleeps(true);
  // An hour each: the test would time out if they were waited for.
  for (uint32_t ms : {3600000u, 0u, 3600001u}) CThreadTool::Sleep(ms);
  ASSERT_EQ(3u, QorTest::GetRecordedSleepCount());
  EXPECT_EQ(3600000u, QorTest::GetRecordedSleep(0));
  EXPECT_EQ(0u, QorTest::GetRecordedSleep(1));
  EXPECT_EQ(3600001u, QorTest::GetRecordedSleep(2));
  EXPECT_EQ(0u, QorTest::GetRecordedSleep(3));

  // Off: a real wait (of nothing), not recorded; on again: a new record.
  QorTest::RecordSleeps(false);
  CThreadTool::Sleep(0);
  EXPECT_EQ(3u, QorTest::GetRecordedSleepCount());
  QorTest::RecordSleeps(true);
  EXPECT_EQ(0u, QorTest::GetRecordedSleepCount());
  CThreadTool::Sleep(1500);
  EXPECT_EQ(1u, QorTest::GetRecordedSleepCount());
  QorTest::Reset();
  EXPECT_EQ(0u, QorTest::GetRecordedSleepCount());
}

}  // namespace
