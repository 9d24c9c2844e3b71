// The time-ordered merge and the queue's batches, with hand-built samples: the order is time stamp,
// channel identifier, delivery, whatever lanes the samples came in; nothing stamped after the bound
// goes out; a late sample is not lost; a batch takes as many slots as are free, in one claim.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "SampleQueue.h"
#include "TimeOrderedMerge.h"

namespace {

SSample Sample(uint32_t id, int64_t ticks, uint8_t value) {
  SSample sample;
  sample.packetId = id;
  sample.timeStamp = ticks;
  sample.bytes = {value};
  return sample;
}

// (id, ticks, value) of what a release handed on.
using SOut = std::vector<std::pair<uint32_t, std::pair<int64_t, uint8_t>>>;

SOut Release(CTimeOrderedMerge& merge, int64_t bound) {
  SOut out;
  merge.Release(bound, [&out](const SSample& sample, std::size_t) {
    out.push_back({sample.packetId, {sample.timeStamp, sample.bytes.at(0)}});
  });
  return out;
}

TEST(TimeOrderedMergeTest, HandsOnByTimeThenIdentifierThenDeliveryUpToTheBound) {
  CTimeOrderedMerge merge(3);
  // Lane 0: channel 7; lane 1: channel 5; lane 4 (made on demand): a stream of channels 9 and 5.
  const struct {
    std::size_t lane;
    SSample sample;
  } added[] = {
      {0, Sample(7, 10, 1)}, {0, Sample(7, 20, 2)}, {0, Sample(7, 20, 3)}, {1, Sample(5, 20, 4)},
      {1, Sample(5, 30, 5)}, {4, Sample(9, 10, 6)}, {4, Sample(9, 25, 7)}, {0, Sample(7, 40, 8)},
  };
  for (auto entry : added) merge.Take(entry.lane, entry.sample);
  EXPECT_EQ(8u, merge.Held());
  EXPECT_EQ((SOut{{7, {10, 1}}, {9, {10, 6}}, {5, {20, 4}}, {7, {20, 2}}, {7, {20, 3}}}), Release(merge, 20));
  // Stamped before what went out already: late, handed on with the next release; in a lane that holds
  // later samples, after them (a lane keeps its order).
  SSample late = Sample(6, 15, 9);
  merge.Take(2, late);
  SSample behind = Sample(5, 16, 10);
  merge.Take(1, behind);
  EXPECT_EQ((SOut{{6, {15, 9}}, {9, {25, 7}}}), Release(merge, 29));
  EXPECT_EQ((SOut{{5, {30, 5}}, {5, {16, 10}}, {7, {40, 8}}}), Release(merge, INT64_MAX));
  EXPECT_EQ(0u, merge.Held());
  EXPECT_TRUE(Release(merge, INT64_MAX).empty());
}

TEST(TimeOrderedMergeTest, ALaneReusesItsSlotsOverManyRounds) {
  CTimeOrderedMerge merge(2);
  int64_t ticks = 0;
  for (int round = 0; round < 50; ++round) {
    for (int i = 0; i < 40; ++i) {
      SSample a = Sample(1, ticks, static_cast<uint8_t>(i));
      SSample b = Sample(2, ticks, static_cast<uint8_t>(i));
      merge.Take(1, b);
      merge.Take(0, a);
      ++ticks;
    }
    // What is 20 ticks old goes out each round: the lanes wrap with samples left in them.
    const SOut out = Release(merge, ticks - 20);
    ASSERT_EQ(round == 0 ? 42u : 80u, out.size()) << "round " << round;
    for (std::size_t i = 1; i < out.size(); ++i) {
      ASSERT_TRUE(out[i - 1].second.first < out[i].second.first ||
                  (out[i - 1].second.first == out[i].second.first && out[i - 1].first < out[i].first));
    }
  }
  EXPECT_EQ(38u, merge.Held());  // 1981 to 1999, both channels
}

TEST(SampleQueueBatchTest, ABatchTakesTheFreeSlotsInOneClaimAndTagsItsStream) {
  CSampleQueue queue(8, 4);
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<CSampleQueue::SBatchItem> items;
  for (uint32_t i = 0; i < 12; ++i) items.push_back({100 + i, 1, static_cast<int64_t>(i), i});
  ASSERT_TRUE(queue.TryPush(99, -1, bytes, 1));
  EXPECT_EQ(7u, queue.TryPushBatch(items.data(), items.size(), bytes, 3));  // one slot was taken
  EXPECT_EQ(0u, queue.TryPushBatch(items.data() + 7, 5, bytes, 3));          // full
  SSample sample;
  ASSERT_TRUE(queue.TryPop(sample));
  EXPECT_EQ(99u, sample.packetId);
  EXPECT_EQ(0u, sample.stream);
  for (uint32_t i = 0; i < 7; ++i) {
    ASSERT_TRUE(queue.TryPop(sample));
    EXPECT_EQ(100 + i, sample.packetId);
    EXPECT_EQ(static_cast<int64_t>(i), sample.timeStamp);
    EXPECT_EQ(std::vector<uint8_t>{bytes[i]}, sample.bytes);
    EXPECT_EQ(3u, sample.stream);
  }
  EXPECT_FALSE(queue.TryPop(sample));
  EXPECT_EQ(5u, queue.TryPushBatch(items.data() + 7, 5, bytes, 4));  // it wraps round the ring
  for (uint32_t i = 7; i < 12; ++i) {
    ASSERT_TRUE(queue.TryPop(sample));
    EXPECT_EQ(100 + i, sample.packetId);
    EXPECT_EQ(4u, sample.stream);
  }
}

}  // namespace
