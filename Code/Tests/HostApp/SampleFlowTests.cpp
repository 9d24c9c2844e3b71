// The way of a sample from the plug-in's timer threads to the writers: collector, queue, drain.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "AcquisitionSummary.h"
#include "CsvWriter.h"
#include "OutputFile.h"
#include "OutputMarks.h"
#include "HostError.h"
#include "RecordBuilders.h"
#include "SampleCollector.h"
#include "SampleDrain.h"
#include "SampleQueue.h"
#include "RtQorApi/MsrTimer.h"
#include "RtQorApi/QorNode.h"
#include "RtQorApi/QorTestSeams.h"

namespace {

TEST(SampleQueueTest, GivesTheSamplesBackInTheirOrderWithTheirBytes) {
  CSampleQueue queue(4, 16);
  const uint8_t first[] = {1, 2, 3};
  const uint8_t second[16] = {9};
  ASSERT_TRUE(queue.TryPush(7, 100, first, sizeof first));
  ASSERT_TRUE(queue.TryPush(8, 200, second, sizeof second));
  SSample sample;
  ASSERT_TRUE(queue.TryPop(sample));
  EXPECT_EQ(sample.packetId, 7u);
  EXPECT_EQ(sample.timeStamp, 100);
  EXPECT_EQ(sample.bytes, (std::vector<uint8_t>{1, 2, 3}));
  ASSERT_TRUE(queue.TryPop(sample));
  EXPECT_EQ(sample.packetId, 8u);
  EXPECT_EQ(sample.bytes.size(), 16u);
  EXPECT_FALSE(queue.TryPop(sample));
}

// The waiting push of simulated time: a producer far faster than a four-slot ring loses nothing and
// keeps its order; a closed queue ends the wait instead.
TEST(SampleQueueTest, WaitingPushLosesNothingAndEndsWhenClosed) {
  constexpr int64_t kSamples = 20000;
  CSampleQueue queue(4, 8);
  std::thread producer([&queue] {
    for (int64_t i = 0; i < kSamples; ++i) EXPECT_TRUE(queue.Push(1, i, &i, sizeof i));
  });
  SSample sample;
  int64_t next = 0;
  while (next < kSamples) {
    if (!queue.TryPop(sample)) continue;
    ASSERT_EQ(sample.timeStamp, next);
    int64_t value;
    std::memcpy(&value, sample.bytes.data(), sizeof value);
    ASSERT_EQ(value, next);
    ++next;
  }
  producer.join();
  EXPECT_FALSE(queue.TryPop(sample));

  const uint8_t value[8] = {};
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(queue.Push(1, i, value, 8));
  queue.Close();
  EXPECT_FALSE(queue.Push(1, 4, value, 8)) << "full and closed";
  EXPECT_FALSE(queue.Push(1, 4, value, 9)) << "larger than a slot";
}

TEST(SampleQueueTest, RefusesAtOnceWhenFullOrTooLargeAndTakesAgainWhenEmptied) {
  CSampleQueue queue(3, 8);  // rounded up to 4 slots
  EXPECT_EQ(queue.Capacity(), 4u);
  const uint8_t value[9] = {};
  EXPECT_FALSE(queue.TryPush(1, 0, value, 9)) << "larger than a slot";
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(queue.TryPush(1, i, value, 8));
  EXPECT_FALSE(queue.TryPush(1, 4, value, 8)) << "full";
  SSample sample;
  ASSERT_TRUE(queue.TryPop(sample));
  EXPECT_EQ(sample.timeStamp, 0);
  EXPECT_TRUE(queue.TryPush(1, 5, value, 8));
  for (const int64_t expected : {1, 2, 3, 5}) {
    ASSERT_TRUE(queue.TryPop(sample));
    EXPECT_EQ(sample.timeStamp, expected);
  }
}

// Producers on several threads, as the timers of several systems are: every sample arrives once,
// each producer's in its own order, or is refused and counted by its producer.
TEST(SampleQueueTest, SeveralProducersLoseNothingThatWasAccepted) {
  constexpr int kProducers = 4;
  constexpr int64_t kPerProducer = 20000;
  CSampleQueue queue(256, 8);
  std::atomic<int> running{kProducers};
  std::vector<int64_t> refused(kProducers, 0);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int64_t i = 0; i < kPerProducer; ++i) {
        const uint8_t value[8] = {static_cast<uint8_t>(p)};
        if (!queue.TryPush(static_cast<uint32_t>(p), i, value, sizeof value)) ++refused[p];
      }
      running.fetch_sub(1);
    });
  }
  std::vector<int64_t> next(kProducers, 0);
  std::vector<int64_t> received(kProducers, 0);
  SSample sample;
  for (;;) {
    const bool done = running.load() == 0;
    while (queue.TryPop(sample)) {
      const uint32_t p = sample.packetId;
      ASSERT_LT(p, static_cast<uint32_t>(kProducers));
      ASSERT_EQ(sample.bytes[0], p);
      ASSERT_GE(sample.timeStamp, next[p]) << "producer " << p << " out of order";
      next[p] = sample.timeStamp + 1;
      ++received[p];
    }
    if (done) break;
  }
  for (auto& producer : producers) producer.join();
  for (int p = 0; p < kProducers; ++p) EXPECT_EQ(received[p] + refused[p], kPerProducer) << "producer " << p;
}

// The consumer sleeps until a batch is queued: a producer on another thread fills the ring to the wake
// fill and the wait ends with all of it there; Wake, also one that came before the wait, and Close end
// it without samples.
TEST(SampleQueueTest, TheConsumersWaitEndsWithAWholeBatchOrAWakeOrTheClose) {
  constexpr std::size_t kWakeFill = 64;
  CSampleQueue queue(256, 8, kWakeFill);
  ASSERT_EQ(queue.WakeFill(), kWakeFill);
  for (int round = 0; round < 3; ++round) {
    std::thread producer([&queue, round] {
      for (std::size_t i = 0; i < kWakeFill; ++i) {
        const int64_t stamp = round * 1000 + static_cast<int64_t>(i);
        EXPECT_TRUE(queue.TryPush(1, stamp, &stamp, sizeof stamp));
      }
    });
    queue.WaitForWork();
    producer.join();
    SSample sample;
    std::size_t taken = 0;
    while (queue.TryPop(sample)) ++taken;
    EXPECT_EQ(taken, kWakeFill) << "round " << round;
  }
  EXPECT_EQ(queue.Accepted(), 3 * kWakeFill);

  queue.Wake();
  queue.WaitForWork();  // the wake came first: no wait
  std::thread waker([&queue] { queue.Wake(); });
  queue.WaitForWork();
  waker.join();
  std::thread closer([&queue] { queue.Close(); });
  queue.WaitForWork();
  closer.join();
  queue.WaitForWork();  // closed for good
  CSampleQueue tiny(4, 8);
  EXPECT_EQ(tiny.WakeFill(), 1u) << "a ring of four wakes for every sample";
}

// Identifier sets for the catalog's lookup: numbered as the host numbers nodes (channels between
// their modules), from 0, at the top of the range, and scattered too widely for a table.
struct SIdentifierCase {
  const char* name;
  std::vector<uint32_t> ids;
};

const SIdentifierCase kIdentifierCases[] = {
    {"host-numbered", {7, 3, 4, 5, 9, 10, 12, 13, 14, 15}},
    {"from zero", {0, 1, 2}},
    {"at the top", {std::numeric_limits<uint32_t>::max() - 2, std::numeric_limits<uint32_t>::max()}},
    {"scattered", {1, 1000000, 4000000000u, 70000}},
    {"one", {42}},
};

TEST(ChannelCatalogTest, FindsEveryIdentifierItHoldsAndNoOther) {
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  for (const SIdentifierCase& test : kIdentifierCases) {
    std::vector<SChannel> channels;
    for (const uint32_t id : test.ids) channels.push_back(MakeChannel(id, "channel", EChannelLayout::Double, 8));
    const CChannelCatalog catalog(channels);
    const std::vector<uint32_t>& ids = test.ids;
    for (const uint32_t id : ids) {
      const std::size_t index = catalog.IndexOf(id);
      ASSERT_NE(index, CChannelCatalog::npos) << test.name << ": " << id;
      EXPECT_EQ(catalog.Channels()[index].id, id) << test.name;
    }
    // The neighbours of every identifier, and both ends of the range, where the catalog holds none.
    std::vector<uint32_t> probes = {0, 1, kMax, kMax - 1};
    for (const uint32_t id : ids) probes.insert(probes.end(), {id - 1, id + 1, id + 1000});
    for (const uint32_t probe : probes) {
      if (std::find(ids.begin(), ids.end(), probe) != ids.end()) continue;
      EXPECT_EQ(catalog.IndexOf(probe), CChannelCatalog::npos) << test.name << ": " << probe;
    }
  }
  EXPECT_EQ(CChannelCatalog(std::vector<SChannel>{}).IndexOf(0), CChannelCatalog::npos);
}

TEST(SampleCollectorTest, CountsPerChannelWhatTheQueueCannotTake) {
  CChannelCatalog catalog({MakeChannel(3, "Sawtooth-1", EChannelLayout::Double, 8),
                           MakeChannel(22, "CAN FD-1", EChannelLayout::CanFd, 72)});
  CSampleQueue queue(2, catalog.LargestSample());
  CSampleCollector collector(catalog, queue);
  const std::vector<uint8_t> value(8, 0);
  std::vector<uint8_t> statistic(16, 0);
  statistic[0] = 0x60;
  collector.OnData(3, 0, value.data());
  collector.OnData(22, 0, statistic.data());
  collector.OnData(3, 1, value.data());  // full
  collector.OnData(99, 1, value.data());  // not in the configuration
  EXPECT_EQ(collector.Dropped(), (std::vector<uint64_t>{1, 0}));
  EXPECT_EQ(collector.TotalDropped(), 1u);
  EXPECT_EQ(collector.Unknown(), 1u);
  SSample sample;
  ASSERT_TRUE(queue.TryPop(sample));
  ASSERT_TRUE(queue.TryPop(sample));
  EXPECT_EQ(sample.bytes.size(), 16u) << "a CAN FD channel's statistic record is 16 bytes, not 72";
}

class CRecordingWriter : public ISampleWriter {
 public:
  void Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) override {
    written.push_back(std::to_string(channel.id) + "@" + time.SecondsText(sample.timeStamp));
    wallClocks.push_back(time.WallClock(sample.timeStamp, CTimeBase::kWallClockUnitsPerSecond));
  }
  void Flush() override { flushedAfter.push_back(written.size()); }
  std::vector<std::string> written;
  std::vector<int64_t> wallClocks;
  // The samples written when each Flush came.
  std::vector<std::size_t> flushedAfter;
};

// A writer whose stream fails with the given write to it, as a full disk fails a file.
class CBreakingWriter : public ISampleWriter {
 public:
  CBreakingWriter(std::ostream& out, int failingWrite) : m_out(out), m_failingWrite(failingWrite) {}
  void Write(const SChannel&, const SSample&, const CTimeBase&) override {
    if (++m_writes == m_failingWrite) m_out.setstate(std::ios::badbit);
  }

 private:
  std::ostream& m_out;
  const int m_failingWrite;
  int m_writes = 0;
};

// The writer thread sleeps between batches: samples short of a batch wait in the queue until Finish
// wakes the thread, which writes them and then flushes every writer once.
TEST(SampleDrainTest, TheWriterThreadTakesBatchesAndFlushesAfterTheLastSample) {
  CChannelCatalog catalog({MakeChannel(3, "Sawtooth-1", EChannelLayout::Double, 8)});
  constexpr std::size_t kWakeFill = 16;
  CSampleQueue queue(64, 8, kWakeFill);
  CAcquisitionSummary summary(catalog);
  CRecordingWriter first;
  CRecordingWriter second;
  CSampleDrain drain(queue, catalog, summary, {&first, &second}, 10000000.0);
  drain.Start();
  const uint8_t value[8] = {};
  // Three batches and a rest; the queue never runs full, since the thread takes every batch.
  constexpr int64_t kSamples = 3 * kWakeFill + 5;
  for (int64_t i = 0; i < kSamples; ++i) {
    while (!queue.TryPush(3, i * 100000, value, 8)) std::this_thread::yield();
  }
  drain.Finish();
  EXPECT_EQ(drain.Taken(), static_cast<uint64_t>(kSamples));
  ASSERT_EQ(first.written.size(), static_cast<std::size_t>(kSamples));
  EXPECT_EQ(first.written.back(), "3@" + CTimeBase(0, 10000000.0).SecondsText((kSamples - 1) * 100000));
  EXPECT_EQ(first.flushedAfter, (std::vector<std::size_t>{kSamples}));
  EXPECT_EQ(second.flushedAfter, (std::vector<std::size_t>{kSamples}));
}

TEST(SampleDrainTest, HandsEverySampleToTheWritersTimedFromTheFirstOne) {
  CChannelCatalog catalog({MakeChannel(3, "Sawtooth-1", EChannelLayout::Double, 8)});
  CSampleQueue queue(8, 8);
  CAcquisitionSummary summary(catalog);
  CRecordingWriter writer;
  CSampleDrain drain(queue, catalog, summary, {&writer}, 10000000.0);
  const uint8_t value[8] = {};
  queue.TryPush(3, 5000, value, 8);
  queue.TryPush(3, 105000, value, 8);
  queue.TryPush(3, 205000, value, 8);
  drain.Finish();
  ASSERT_TRUE(drain.HasStart());
  EXPECT_EQ(drain.StartTicks(), 5000);
  EXPECT_EQ(writer.written, (std::vector<std::string>{"3@0.0000000", "3@0.0100000", "3@0.0200000"}));
  EXPECT_EQ(summary.TotalsOf(0).samples, 3u);
}

std::vector<uint8_t> DoubleBytes(double value) {
  std::vector<uint8_t> bytes(8);
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  PutLe(bytes, 0, bits, 8);
  return bytes;
}

// Samples the queue could not take still count: the summary's first, last, minimum and maximum
// come from every delivered sample, written or not.
// A tick's samples of one time and channel, more than the queue holds: the rest of the batch waits
// for room and goes on as the same ordered stream, so that the merge keeps them in the order the
// channel delivered them (pushed one by one they would lose the stream's tag).
struct STickOfMany {
  CSampleCollector* collector;
  int count;
};

void QOR_CDECL DeliverMany(void* context) {
  const auto* tick = static_cast<const STickOfMany*>(context);
  for (int i = 0; i < tick->count; ++i) tick->collector->OnData(3, 500, DoubleBytes(i).data());
}

TEST(SampleCollectorTest, ATicksBatchThatMeetsAFullQueueStaysOneStream) {
  QorTest::UseManualTimers(true);
  CChannelCatalog catalog({MakeChannel(3, "Sawtooth-1", EChannelLayout::Double, 8)});
  CSampleQueue queue(4, catalog.LargestSample());
  {
    CSampleCollector collector(catalog, queue, /*waitWhenFull=*/true);
    STickOfMany tick{&collector, 11};
    CMsrTimer timer;
    ASSERT_EQ(S_OK, timer.Start(1, &tick, DeliverMany, ET_TIMER_PERIODIC_ABSOLUTE));
    std::vector<SSample> taken;
    std::thread consumer([&] {
      SSample sample;
      while (taken.size() < 11) {
        if (queue.TryPop(sample)) taken.push_back(sample);
        else std::this_thread::yield();
      }
    });
    ASSERT_TRUE(QorTest::FireTimer(timer));
    consumer.join();
    timer.Stop();
    for (std::size_t i = 0; i < taken.size(); ++i) {
      SCOPED_TRACE("sample " + std::to_string(i));
      EXPECT_NE(taken[i].stream, 0u);
      EXPECT_EQ(taken[i].stream, taken[0].stream);
      double value = 0.0;
      std::memcpy(&value, taken[i].bytes.data(), sizeof value);
      EXPECT_EQ(value, static_cast<double>(i));
    }
  }
  QorTest::UseManualTimers(false);
}

TEST(SampleCollectorTest, TheSummaryCoversTheSamplesThatCouldNotBeWritten) {
  CChannelCatalog catalog({MakeChannel(3, "Sawtooth-1", EChannelLayout::Double, 8)});
  CSampleQueue queue(2, catalog.LargestSample());
  CSampleCollector collector(catalog, queue);
  CAcquisitionSummary summary(catalog);
  CSampleDrain drain(queue, catalog, summary, {}, 10000000.0);
  const double values[] = {1.0, 2.0, -7.0, 9.5, 3.0};
  for (int i = 0; i < 5; ++i) collector.OnData(3, 1000000 * (i + 1), DoubleBytes(values[i]).data());
  drain.Finish();
  ASSERT_EQ(collector.TotalDropped(), 3u);
  const CSampleCollector::SUnwritten unwritten = collector.UnwrittenOf(0);
  EXPECT_EQ(unwritten.count, 3u);
  EXPECT_EQ(unwritten.first, 3000000);
  EXPECT_EQ(unwritten.last, 5000000);
  EXPECT_EQ(unwritten.minimum, -7.0);
  EXPECT_EQ(unwritten.maximum, 9.5);
  summary.AddUnwritten(0, unwritten);
  const CAcquisitionSummary::SChannelTotals& totals = summary.TotalsOf(0);
  EXPECT_EQ(totals.samples, 2u) << "written";
  EXPECT_EQ(totals.first, 1000000);
  EXPECT_EQ(totals.last, 5000000);
  EXPECT_EQ(totals.minimum, -7.0);
  EXPECT_EQ(totals.maximum, 9.5);
  const auto rows = summary.Table(1000000, 5000000, 10000000.0, collector.Dropped()).Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][3], "Not written");
  EXPECT_EQ(rows[1][2], "5") << "delivered";
  EXPECT_EQ(rows[1][3], "3");
  // Without files nothing is missing from them.
  summary.SetFilesWritten(false);
  EXPECT_EQ(summary.Table(1000000, 5000000, 10000000.0, collector.Dropped()).Rows()[0][3], "Predicted");
}

TEST(AcquisitionSummaryTest, WarnsOfSilentChannelsAndOfAPlugInThatFellBehind) {
  SChannel silent = MakeChannel(17, "Records\x1b", EChannelLayout::Bytes, 16);
  SChannel output = MakeChannel(13, "Analog output-1", EChannelLayout::UInt16, 2);
  CChannelCatalog catalog({MakeChannel(3, "Sawtooth-1", EChannelLayout::Double, 8), silent, output});
  CAcquisitionSummary summary(catalog);
  const int64_t second = 10000000;
  // One second at 100 per second predicts 101 samples each; 30 of them came.
  for (int i = 0; i < 30; ++i) {
    summary.Add(catalog.IndexOf(3), MakeSample(3, i * second / 100, DoubleBytes(i)));
    summary.Add(catalog.IndexOf(13), MakeSample(13, i * second / 100, {0, 0}));
  }
  const std::vector<std::string> warnings = summary.Warnings(0, second, 10000000.0, {0, 0, 0});
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].rfind("channel 17 'Records\\x1B' delivered nothing", 0), 0u) << warnings[0];
  EXPECT_EQ(warnings[1], "the plug-in delivered 60 of 202 samples predicted on 2 channels: it fell behind real time");

  // Everything in time: no warning, and samples not written count as delivered.
  const CChannelCatalog one({MakeChannel(3, "Sawtooth-1", EChannelLayout::Double, 8)});
  CAcquisitionSummary inTime(one);
  for (int i = 0; i < 50; ++i) inTime.Add(0, MakeSample(3, i * second / 100, DoubleBytes(i)));
  EXPECT_TRUE(inTime.Warnings(0, second, 10000000.0, {51}).empty());
}

// After a failed write the drain writes no more, to any output, and says so to the main thread; the
// summary counts what the files hold, to the last sample written whole.
TEST(SampleDrainTest, AFailedWriteStopsEveryOutputAndIsReportedWithTheStreamsName) {
  CChannelCatalog catalog({MakeChannel(3, "Sawtooth-1", EChannelLayout::Double, 8)});
  CSampleQueue queue(8, 8);
  CAcquisitionSummary summary(catalog);
  CRecordingWriter writer;
  std::ostringstream stream;
  // The stream fails with the third sample written to it.
  CBreakingWriter failing(stream, 3);
  CSampleDrain drain(queue, catalog, summary, {&writer, &failing}, 10000000.0);
  drain.Watch(stream, "out.csv");
  const uint8_t value[8] = {};
  for (int64_t i = 0; i < 5; ++i) queue.TryPush(3, 100 + i, value, 8);
  EXPECT_FALSE(drain.WriteFailed());
  try {
    drain.Finish();  // without a started thread: drains here
    ADD_FAILURE() << "no error";
  } catch (const CHostError& error) {
    EXPECT_NE(std::string(error.what()).find("writing out.csv failed"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(drain.WriteFailed());
  EXPECT_EQ(writer.written.size(), 3u) << "nothing after the failed write";
  EXPECT_EQ(drain.Taken(), 5u);
  EXPECT_EQ(summary.TotalsOf(0).samples, 2u) << "the samples written whole";
  ASSERT_TRUE(drain.HasLastWritten());
  EXPECT_EQ(drain.LastWrittenTicks(), 101);
}

// The summary and the late writers (the npz archive, the report) take a sample only once every file
// holds it: a CSV whose rows still lie in its block counts nothing yet. After a failed write they
// take the samples up to the one that every file holds, and the CSV is cut there, after the samples
// it held beyond it.
TEST(SampleDrainTest, TheSummaryAndTheLateWritersTakeWhatEveryFileHolds) {
  CChannelCatalog catalog({MakeChannel(3, "Sawtooth-1", EChannelLayout::Double, 8)});
  CSampleQueue queue(8, 8);
  CAcquisitionSummary summary(catalog);
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("qorhost-drain-" + std::to_string(std::random_device()()) + ".csv");
  {
    COutputFile file(path.u8string(), ERecordEnd::Line);
    CCsvWriter csv(file.Stream(), catalog);
    COutputMarks marks({&file});
    CRecordingWriter late;
    // Another output, which fails with the fourth sample written to it.
    std::ostringstream other;
    CBreakingWriter failing(other, 4);
    CSampleDrain drain(queue, catalog, summary, {&csv, &failing}, 10000000.0);
    drain.Watch(file.Stream(), "out.csv");
    drain.Watch(other, "other");
    drain.SetMarks(&marks);
    drain.SetLateWriters({&late});
    const uint8_t value[8] = {};
    for (int64_t i = 0; i < 6; ++i) queue.TryPush(3, 1000 * i, value, 8);
    EXPECT_THROW(drain.Finish(), CHostError);
    // The header went out before the first sample; the rows wait in the CSV's block.
    EXPECT_EQ(drain.Sequence(), 4u);
    EXPECT_EQ(drain.Countable(), 4u);
    EXPECT_EQ(summary.TotalsOf(0).samples, 0u);
    EXPECT_TRUE(late.written.empty());

    // The CSV holds four rows whole; say another file held two.
    COutputBuffer::SSampleMark kept;
    ASSERT_TRUE(file.KeptSample(kept));
    EXPECT_EQ(kept.sequence, 4u);
    EXPECT_EQ(kept.ticks, 3000);
    EXPECT_EQ(drain.CountThrough(2), 2u);
    EXPECT_EQ(summary.TotalsOf(0).samples, 2u);
    EXPECT_EQ(late.written, (std::vector<std::string>{"3@0.0000000", "3@0.0001000"}));
    ASSERT_TRUE(drain.HasLastWritten());
    EXPECT_EQ(drain.LastWrittenTicks(), 1000);
    EXPECT_TRUE(file.CommitThrough(2));
  }
  std::stringstream read;
  read << std::ifstream(path, std::ios::binary).rdbuf();
  const std::string text = read.str();
  EXPECT_EQ(text, "time_s,ticks,channel,name,value\n0.0000000,0,3,Sawtooth-1,0\n0.0001000,1000,3,Sawtooth-1,0\n");
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// A late writer that fails (the npz archive's temporary file on a full disk) ends what counts at the
// sample before the one it failed on: the summary, and the other late writers, end there too.
TEST(SampleDrainTest, ALateWriterThatFailsEndsWhatCountsBeforeItsSample) {
  CChannelCatalog catalog({MakeChannel(3, "Sawtooth-1", EChannelLayout::Double, 8)});
  CSampleQueue queue(8, 8);
  CAcquisitionSummary summary(catalog);
  CRecordingWriter early;
  struct CThrowingWriter : ISampleWriter {
    void Write(const SChannel&, const SSample&, const CTimeBase&) override {
      if (++writes == 3) throw CHostError(EExitCode::Failure, "out.npz: writing the temporary file failed");
    }
    int writes = 0;
  } failing;
  CRecordingWriter after;
  CSampleDrain drain(queue, catalog, summary, {&early}, 10000000.0);
  drain.SetLateWriters({&failing, &after});
  const uint8_t value[8] = {};
  for (int64_t i = 0; i < 5; ++i) queue.TryPush(3, 100 + i, value, 8);
  EXPECT_THROW(drain.Finish(), CHostError);
  EXPECT_TRUE(drain.WriteFailed());
  EXPECT_EQ(early.written.size(), 3u) << "nothing written after the failure";
  EXPECT_EQ(drain.Countable(), 2u);
  EXPECT_EQ(drain.CountThrough(3), 2u);
  EXPECT_EQ(summary.TotalsOf(0).samples, 2u);
  EXPECT_EQ(after.written.size(), 2u);
  EXPECT_EQ(drain.LastWrittenTicks(), 101);
}

TEST(SampleDrainTest, TimesTheWallClockFromTheReadingBeforeTheStart) {
  CChannelCatalog catalog({MakeChannel(3, "Sawtooth-1", EChannelLayout::Double, 8)});
  CSampleQueue queue(8, 8);
  CAcquisitionSummary summary(catalog);
  CRecordingWriter writer;
  CSampleDrain drain(queue, catalog, summary, {&writer}, 10000000.0);
  // Read at host tick 1000 as 2026-12-25 14:00:00.0000000 UTC; the first sample comes 4,000 ticks
  // (400 us) later.
  constexpr int64_t kWallClock = 1798207200LL * CTimeBase::kWallClockUnitsPerSecond;
  drain.SetWallClock(SWallClockReading{1000, kWallClock});
  const uint8_t value[8] = {};
  queue.TryPush(3, 5000, value, 8);
  queue.TryPush(3, 105001, value, 8);
  drain.Finish();
  EXPECT_EQ(drain.WallClockStart(), kWallClock + 4000);
  EXPECT_EQ(writer.wallClocks, (std::vector<int64_t>{kWallClock + 4000, kWallClock + 104001}));
}

}  // namespace

// An output that a reader follows gets its rows handed on while the run goes, paced by the host
// clock: here the manual clock moves 1 ms on every read, so that 200 samples span a fifth of a
// second of it. The other outputs keep their blocks until the end.
TEST(SampleDrainTest, AFollowedOutputIsHandedOnWithinTheIntervalWhileOthersKeepTheirBlocks) {
  QorTest::Reset();
  QorTest::UseManualClock(true);
  QorTest::AdvanceOnEveryRead(10000);
  CChannelCatalog catalog({MakeChannel(3, "Sawtooth-1", EChannelLayout::Double, 8)});
  CSampleQueue queue(256, 8);
  CAcquisitionSummary summary(catalog);
  CRecordingWriter followed;
  CRecordingWriter regular;
  std::ostringstream followedStream;
  CSampleDrain drain(queue, catalog, summary, {&followed, &regular}, 10000000.0);
  drain.Follow(followed, followedStream, &CQorNode::GetTimeStamp, CQorNode::GetTimeStampFrequency());
  const uint8_t value[8] = {};
  constexpr std::size_t kSamples = 200;
  for (std::size_t i = 0; i < kSamples; ++i) ASSERT_TRUE(queue.TryPush(3, static_cast<int64_t>(i) * 10000, value, 8));
  drain.Finish();
  QorTest::Reset();
  ASSERT_GE(followed.flushedAfter.size(), 4u);
  // Each sample costs one read of the clock (1 ms), each hand-on one more: a hand-on carries the
  // rows from the first one after the last hand-on to the one 50 ms later, 51 at the most.
  std::size_t previous = 0;
  for (std::size_t at : followed.flushedAfter) {
    EXPECT_LE(at - previous, 51u) << "rows waited longer than the interval";
    previous = at;
  }
  EXPECT_EQ(followed.flushedAfter.back(), kSamples);
  EXPECT_EQ(regular.flushedAfter, (std::vector<std::size_t>{kSamples})) << "a regular file keeps its large blocks";
  EXPECT_EQ(drain.HandOns() + 1, followed.flushedAfter.size());
}
