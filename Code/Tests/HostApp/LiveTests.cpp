// The live page's parts without a network: a viewer's bounded queue, and the state that the page's
// messages carry.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "ChannelTable.h"
#include "LiveState.h"
#include "RecordBuilders.h"
#include "ViewerQueue.h"

namespace {

CViewerQueue::Message MessageOf(std::size_t bytes, char fill) {
  return std::make_shared<const std::string>(bytes, fill);
}

// A viewer that does not read: the queue fills to its bound, drops what waits but the message being
// written, takes nothing more, and once that message is out asks for the whole state again.
TEST(ViewerQueueTest, AViewerBehindLosesWhatWaitsAndGetsTheStateAgain) {
  CViewerQueue queue(100);
  ASSERT_TRUE(queue.Push(MessageOf(40, 'a')));
  const CViewerQueue::Message* writing = queue.StartWrite();
  ASSERT_NE(writing, nullptr);
  EXPECT_EQ((*writing)->front(), 'a');
  EXPECT_EQ(queue.StartWrite(), nullptr) << "one message is written at a time";
  EXPECT_TRUE(queue.Push(MessageOf(40, 'b')));
  EXPECT_FALSE(queue.Push(MessageOf(40, 'c'))) << "past the bound";
  EXPECT_TRUE(queue.Stale());
  EXPECT_EQ(queue.Bytes(), 40u) << "only the message being written stays";
  EXPECT_FALSE(queue.Push(MessageOf(1, 'd'))) << "a stale viewer takes nothing until it caught up";
  EXPECT_TRUE(queue.Written()) << "caught up: the state is due";
  EXPECT_FALSE(queue.Stale());
  EXPECT_TRUE(queue.Empty());
  EXPECT_TRUE(queue.Push(MessageOf(90, 's')));
  ASSERT_NE(queue.StartWrite(), nullptr);
  EXPECT_FALSE(queue.Written()) << "a viewer that keeps up is never sent the state for it";
}

SChannelRow Row(const SChannel& channel, bool output = false) {
  SChannelRow row = CChannelTable::RowOf(channel);
  row.output = output;
  return row;
}

void Deliver(CLiveState& state, std::size_t channel, double seconds, double value) {
  uint8_t bytes[8];
  std::memcpy(bytes, &value, sizeof bytes);
  state.OnSample(channel, 0, seconds, bytes, sizeof bytes);
}

// Samples reach the page as tails (each channel's new samples, thinned beyond a bound) and as the
// state of the whole run; the end's state carries the run's own summary and start.
TEST(LiveStateTest, TailsCarryTheNewSamplesAndTheStateTheWholeRun) {
  CLiveState state("Acquisition of demo.json");
  EXPECT_EQ(state.TakeTail(), "") << "nothing before the channels";
  state.OnChannels({Row(MakeChannel(3, "Sawtooth-1", EChannelLayout::Double, 8)),
                    Row(MakeChannel(13, "Analog output-1", EChannelLayout::UInt16, 2), true)});
  EXPECT_TRUE(state.Adopt());
  EXPECT_FALSE(state.Adopt());
  const nlohmann::json hello = nlohmann::json::parse(state.HelloJson(5.0, false));
  EXPECT_EQ(hello["channels"][1]["output"], true);
  EXPECT_EQ(hello["channels"][0]["output"], false);

  for (int i = 0; i < 3; ++i) Deliver(state, 0, i * 0.01, i * 1.5);
  const uint8_t echo[2] = {0xD2, 0x04};
  state.OnSample(1, 0, 0.02, echo, sizeof echo);
  nlohmann::json tail = nlohmann::json::parse(state.TakeTail());
  EXPECT_EQ(tail["type"], "tail");
  EXPECT_EQ(tail["channels"]["3"]["y"], (std::vector<double>{0.0, 1.5, 3.0}));
  EXPECT_EQ(tail["channels"]["13"]["y"], (std::vector<double>{1234.0}));
  EXPECT_EQ(tail["samples"]["3"], 3);
  EXPECT_EQ(state.TakeTail(), "") << "no new samples, no tail";

  // A fast channel's tail is thinned to min/max buckets; the counts stay exact.
  for (int i = 0; i < 5000; ++i) Deliver(state, 0, 0.03 + i * 1e-4, i % 7);
  tail = nlohmann::json::parse(state.TakeTail());
  EXPECT_LE(tail["channels"]["3"]["x"].size(), 2 * CLiveState::kTailBuckets);
  EXPECT_EQ(tail["samples"]["3"], 5003);

  nlohmann::json running = nlohmann::json::parse(state.StateJson());
  EXPECT_EQ(running["ended"], false);
  EXPECT_EQ(running["report"]["summary"]["rows"][0][2], "5003") << "the running summary counts what came";
  EXPECT_EQ(running["report"]["channels"][0]["charts"][0]["points"], 5003);

  state.Finish({{"Channel", "Name", "Delivered"}, {"3", "Sawtooth-1", "5003"}, {"13", "Analog output-1", "1"}},
               "2026-12-25 14:03:07.250000 (local time, UTC+01:00)");
  const nlohmann::json final = nlohmann::json::parse(state.StateJson());
  EXPECT_EQ(final["ended"], true);
  EXPECT_EQ(final["report"]["title"], "Acquisition of demo.json, started 2026-12-25 14:03:07.250000 (local time, UTC+01:00)");
  EXPECT_EQ(final["report"]["summary"]["headers"], (std::vector<std::string>{"Channel", "Name", "Delivered"}));
}

}  // namespace
