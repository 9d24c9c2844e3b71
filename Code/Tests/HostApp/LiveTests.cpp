// The live page's parts without a network: a viewer's bounded queue, and the state that the page's
// messages carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "AcquisitionSummary.h"
#include "ChannelTable.h"
#include "LiveState.h"
#include "RecordBuilders.h"
#include "VarnexDemo/TrafficRecords.h"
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
  state.OnSample(channel, std::llround(seconds * 1e7), seconds, bytes, sizeof bytes);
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

// The live page's counts see a channel as the catalog did: a row and back keeps every layout.
TEST(LiveStateTest, AChannelsRowGivesTheChannelBack) {
  for (const EChannelLayout layout : {EChannelLayout::Double, EChannelLayout::UInt8, EChannelLayout::UInt16,
                                      EChannelLayout::Bytes, EChannelLayout::Can, EChannelLayout::CanFd,
                                      EChannelLayout::FlexRay}) {
    SChannel channel = MakeChannel(20, "CAN-1", layout, 16, true);
    channel.unit = "V";
    channel.output = true;
    const SChannel back = CChannelTable::ChannelOf(CChannelTable::RowOf(channel));
    EXPECT_EQ(back.layout, layout) << CChannelTable::TypeName(layout);
    EXPECT_EQ(back.twoBusChannels, true);
    EXPECT_EQ(back.valueBytes, 16u);
    EXPECT_EQ(back.sampleRate, 100.0);
    EXPECT_EQ(back.unit, "V");
    EXPECT_TRUE(back.validAndActive && back.output);
  }
}

// While the run goes the page's summary has the columns of the one that ends it, and counts a traffic
// channel's periods and records by kind as that one does.
TEST(LiveStateTest, TheRunningSummaryHasTheFinalOnesColumns) {
  const std::vector<SChannel> channels = {MakeChannel(3, "Sawtooth-1", EChannelLayout::Double, 8),
                                          MakeChannel(20, "CAN-1", EChannelLayout::Can, 16)};
  const CChannelCatalog catalog(channels);
  const SSummaryTable final = CAcquisitionSummary(catalog).Table(0, 10000000, 1e7, {});
  CLiveState state("Acquisition of demo.json");
  state.OnChannels({Row(channels[0]), Row(channels[1])});
  Deliver(state, 0, 0.5, 2.5);
  const std::vector<uint8_t> data = CanRecord(8, CAN_FRAME_KIND_DATA, 8, {1, 2}, 0x123);
  const std::vector<uint8_t> error = CanRecord(8, CAN_FRAME_KIND_ERROR, 0, {}, 0);
  // Two records of the period due at tick 1000 (at it and one tick later), one of the next.
  state.OnSample(1, 1000, 0.0001, data.data(), data.size());
  state.OnSample(1, 1001, 0.0001001, error.data(), error.size());
  state.OnSample(1, 1000001, 0.1000001, data.data(), data.size());
  state.TakeTail();
  const nlohmann::json summary = nlohmann::json::parse(state.StateJson())["report"]["summary"];
  EXPECT_EQ(summary["headers"], final.rows.front());
  const std::vector<std::string> headers = summary["headers"];
  const auto cell = [&](std::size_t row, const std::string& column) {
    const std::size_t at = static_cast<std::size_t>(std::find(headers.begin(), headers.end(), column) - headers.begin());
    return at < headers.size() ? summary["rows"][row][at].get<std::string>() : "no column " + column;
  };
  ASSERT_EQ(summary["rows"].size(), 2u);
  EXPECT_EQ(cell(1, "Channel"), "20");
  EXPECT_EQ(cell(1, "Interfaces"), "can0");
  EXPECT_EQ(cell(1, "Delivered"), "2 periods");
  EXPECT_EQ(cell(1, "Records"), "3 records");
  EXPECT_EQ(cell(1, "Records by kind"), "data 2, error 1");
  EXPECT_EQ(cell(0, "Minimum"), "2.5");
  EXPECT_EQ(cell(0, "Predicted"), "51") << "one at the start and one per period of 100/s to 0.5 s";
}

}  // namespace
