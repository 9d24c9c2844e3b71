/*
 * Feeds made-up samples and bus frames into the classes that thin, count and tabulate data for a
 * report, then checks what they kept. The first tests cover number series and the report's limits
 * on channels and rows, where long input must stay bounded without losing counts or spikes. Helper
 * functions then build raw CAN and FlexRay records and pass them as bytes to a traffic series,
 * which sorts them into per-bus views with load bins and an identifier table. Bins, points and
 * tables are also tested alone, with times chosen so that the results can be worked out by hand.
 * The last tests parse the page's JSON to see that the collected data arrives there intact.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "BucketSeries.h"
#include "Report.h"
#include "ReportPage.h"
#include "SeriesThinner.h"
#include "TrafficSeries.h"
#include "VarnexDemo/TrafficRecords.h"

namespace {

// Builds one series at 1 ms steps whose values repeat 0 to 99, so a value outside that range can
// only be one that a test planted.
ReportChart Ramp(std::size_t count) {
  ReportChart chart;
  chart.labels = {"ramp"};
  chart.values.resize(1);
  for (std::size_t i = 0; i < count; ++i) {
    chart.times.push_back(static_cast<double>(i) * 0.001);
    chart.values[0].push_back(static_cast<double>(i % 100));
  }
  return chart;
}

// Thinning while the samples arrive: however many come, the buckets stay within the bound, every
// spike survives as a bucket's minimum or maximum, and a short series keeps every sample.
TEST(BucketSeriesTest, StaysWithinItsBoundAndKeepsEverySpike) {
  // 150 samples against a bound of 100 force at least one merge, yet the sample count must still
  // read 150 because it counts what was added, not what is left.
  CBucketSeries few(100);
  for (int i = 0; i < 150; ++i) few.Add(i * 0.001, i % 7);
  std::vector<double> times;
  std::vector<double> values;
  few.AppendPoints(times, values);
  EXPECT_LE(few.Buckets(), 100u);
  EXPECT_EQ(few.Samples(), 150u);

  CBucketSeries many(500);
  std::size_t mostBuckets = 0;
  for (long long i = 0; i < 2000000; ++i) {
    // The two spikes lie far outside the 0 to 99 background, so the overall extremes checked below
    // can come from nowhere else. The NaN must vanish without spoiling the bucket it falls into.
    const double value = i == 1234567 ? 1e6 : i == 7654 ? -1e6 : i == 999 ? std::nan("") : static_cast<double>(i % 100);
    many.Add(static_cast<double>(i) * 1e-4, value);
    // The bound has to hold after each sample, not just at the end, so the peak is tracked inside
    // the loop.
    mostBuckets = std::max(mostBuckets, many.Buckets());
  }
  EXPECT_LE(mostBuckets, 500u);
  // 125 is a quarter of the bound: a merge that collapsed the series into a few wide buckets would
  // meet the upper limit but fail here.
  EXPECT_GE(many.Buckets(), 125u) << "merging keeps the overview detailed";
  times.clear();
  values.clear();
  many.AppendPoints(times, values);
  ASSERT_EQ(times.size(), values.size());
  // A bucket yields at most two points, its minimum and its maximum, so 500 buckets give no more
  // than 1000.
  EXPECT_LE(times.size(), 1000u);
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  EXPECT_EQ(*std::max_element(values.begin(), values.end()), 1e6);
  EXPECT_EQ(*std::min_element(values.begin(), values.end()), -1e6);
  EXPECT_TRUE(std::none_of(values.begin(), values.end(), [](double v) { return std::isnan(v); }));
  EXPECT_EQ(times.front(), 0.0);
  // Exact comparison works because this repeats the product with which the last sample, index
  // 1999999, was added.
  EXPECT_EQ(times.back(), 1999999 * 1e-4);

  // Samples at one time only: one bucket.
  CBucketSeries still(10);
  // All samples share one time, so the series has no duration from which a bucket width could be
  // derived.
  for (int i = 0; i < 100; ++i) still.Add(1.0, i);
  EXPECT_LE(still.Buckets(), 10u);
}

// The report of a long run charts every sample's count, with a bounded number of points.
TEST(ReportTest, ANumberChartOfManySamplesIsBoundedAndCountsThemAll) {
  CReport report;
  ReportChannelInfo info;
  info.id = 3;
  info.name = "Sawtooth-1";
  info.unit = "V";
  report.AddChannel(info);
  for (int i = 0; i < 300000; ++i) report.AddNumber(3, i * 0.001, i % 500);
  const std::string html = report.ToHtml();
  // This count is of samples added, not of points drawn, so thinning must not lower it.
  EXPECT_NE(html.find("\"points\":300000"), std::string::npos);
  EXPECT_NE(html.find("\"unit\":\"V\""), std::string::npos);
  // Written out in full, 300000 times such as 123.456 would alone take about two million
  // characters, so staying below one million proves the thinning.
  EXPECT_LT(html.size(), 1000000u) << "the page holds the thinned points, not every sample";
}

// More channels than the page charts: the first ones get their charts, the rest are counted for the
// page's note and their samples neither kept nor taken for unknown ones.
TEST(ReportTest, ChannelsPastTheChartBudgetAreInTheSummaryOnly) {
  CReport report;
  const std::size_t channels = CReport::kMaxChartedChannels + 44;
  for (std::size_t i = 0; i < channels; ++i) {
    report.AddChannel({static_cast<uint32_t>(i + 1), "Channel-" + std::to_string(i + 1), 10, "", EReportChannelKind::Number, {}});
  }
  // The samples of the last 44 channels belong to channels that the report knows but does not
  // chart. They must not raise the unknown count, which is for identifiers that were never added.
  for (std::size_t i = 0; i < channels; ++i) report.AddNumber(static_cast<uint32_t>(i + 1), 0.0, 1.0);
  EXPECT_EQ(report.UnchartedChannels(), 44u);
  EXPECT_EQ(report.UnknownSamples(), 0u);
  const auto data = nlohmann::json::parse(CReportPage(report, 2000).DataJson());
  EXPECT_EQ(data["channels"].size(), CReport::kMaxChartedChannels);
  // Identifiers run from 1 without gaps, so the last charted one equals the budget only if the
  // first channels were the ones kept.
  EXPECT_EQ(data["channels"].back()["id"], CReport::kMaxChartedChannels);
  EXPECT_EQ(data["uncharted"], 44);
  EXPECT_NE(report.ToHtml().find("are in the summary only"), std::string::npos);
}

// A summary of more channels than the page lists: the first rows stay, the others are counted with
// the channels and rows that never reached the report, and the page says how many it leaves out.
TEST(ReportTest, SummaryRowsPastTheListBudgetAreLeftOutAndCounted) {
  CReport report;
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = 0; i < CReport::kMaxListedChannels + 10; ++i) rows.push_back({std::to_string(i + 1), "Channel"});
  report.SetSummary({"Channel", "Name"}, rows);
  report.AddLeftOut(5, 70);
  // The 10 rows cut from the summary and the 5 channels reported by AddLeftOut add up to 15. The
  // row count stays at 70, since cut summary rows count as channels only.
  EXPECT_EQ(report.LeftOutChannels(), 15u);
  EXPECT_EQ(report.LeftOutRows(), 70u);
  const auto data = nlohmann::json::parse(CReportPage(report, 2000).DataJson());
  EXPECT_EQ(data["summary"]["rows"].size(), CReport::kMaxListedChannels);
  // Summary cells are texts, hence the comparison with a string rather than a number.
  EXPECT_EQ(data["summary"]["rows"].back()[0], std::to_string(CReport::kMaxListedChannels));
  EXPECT_EQ(data["leftOut"], 15);
  EXPECT_EQ(data["leftOutRows"], 70);
  EXPECT_EQ(data["listedAtMost"], CReport::kMaxListedChannels);
  EXPECT_NE(report.ToHtml().find("left out of the page"), std::string::npos);
}

TEST(SeriesThinnerTest, SmallChartsStayAsTheyAre) {
  // 40 samples are exactly two for each of the 20 buckets, the largest chart that thinning could
  // not make smaller.
  const ReportChart chart = Ramp(40);
  const ReportChart thinned = CSeriesThinner(20).Thin(chart);
  EXPECT_EQ(thinned.times, chart.times);
  EXPECT_EQ(thinned.values, chart.values);
}

TEST(SeriesThinnerTest, ThinningKeepsEveryBucketsExtremesAndTheSpikes) {
  ReportChart chart = Ramp(100000);
  chart.values[0][54321] = 1e6;    // one spike up
  chart.values[0][77777] = -1e6;   // one spike down
  chart.values[0][12345] = std::nan("");  // a gap never hides the bucket's values
  const ReportChart thinned = CSeriesThinner(1000).Thin(chart);
  ASSERT_LE(thinned.times.size(), 2000u);
  ASSERT_EQ(thinned.values[0].size(), thinned.times.size());
  // The starting values lie beyond both spikes, so the first point already replaces them and a
  // lost spike shows up as a wrong extreme.
  double highest = -1e9, lowest = 1e9;
  for (double v : thinned.values[0]) {
    ASSERT_FALSE(std::isnan(v));
    highest = std::max(highest, v);
    lowest = std::min(lowest, v);
  }
  EXPECT_EQ(highest, 1e6);
  EXPECT_EQ(lowest, -1e6);
  // The ends must survive as well, or the chart would seem to cover a shorter run than was
  // recorded.
  EXPECT_EQ(thinned.times.front(), chart.times.front());
  EXPECT_EQ(thinned.times.back(), chart.times.back());
  for (std::size_t i = 1; i < thinned.times.size(); ++i) ASSERT_LE(thinned.times[i - 1], thinned.times[i]);
}

// A CAN record of the given kind, as the traffic packets deliver it.
CanStatisticRecord Statistic(uint16_t standardFrames, uint16_t errors) {
  CanStatisticRecord record{};
  record.kind = CAN_FRAME_KIND_STATISTIC;
  record.dlc = 8;
  // Counters are stored low byte first: 300 is 0x012C, so the bytes are 0x2C and 0x01.
  record.standardFrames[0] = static_cast<uint8_t>(standardFrames);
  record.standardFrames[1] = static_cast<uint8_t>(standardFrames >> 8);
  // Just the low byte is written and the rest stays zero, so callers must keep errors at 255 or
  // below.
  record.errorFrames[0] = static_cast<uint8_t>(errors);
  return record;
}

// A CAN or CAN FD frame record of a traffic channel; channel is the bus channel byte of the
// two-channel layouts.
template <typename Record>
Record Frame(uint8_t kind, uint32_t identifier, uint8_t dlc, uint8_t channel = 0) {
  Record record{};
  record.kind = kind;
  record.dlc = dlc;
  // One-channel layouts leave this byte at its default of 0; the two-channel CAN layout picks the
  // view by it.
  record.statusCode[1] = channel;
  // The identifier goes in low byte first with all 32 bits, so a caller can combine it with the
  // extended flag and the flag reaches the decoder.
  for (std::size_t i = 0; i < 4; ++i) record.identifier[i] = static_cast<uint8_t>(identifier >> (8 * i));
  return record;
}

// Unlike the CAN records, this one has a 16-bit identifier, a channel field of its own, and a
// length in bytes instead of a length code.
FlexRayFrameRecord FlexRayFrame(uint8_t kind, uint16_t identifier, uint8_t length, uint8_t channel) {
  FlexRayFrameRecord record{};
  record.kind = kind;
  record.length = length;
  record.identifier[0] = static_cast<uint8_t>(identifier);
  record.identifier[1] = static_cast<uint8_t>(identifier >> 8);
  record.channel = channel;
  return record;
}

// The series receives bare bytes and a size, so the compiler cannot check the match: the record
// type has to fit the layout with which the series was constructed.
template <typename Record>
void AddRecord(CTrafficSeries& traffic, double seconds, const Record& record) {
  traffic.Add(seconds, reinterpret_cast<const uint8_t*>(&record), sizeof record);
}

// Returns the first row with this identifier and kind, or null if there is none. It ignores the
// extended flag and the bus channel, so where rows differ only in those, index the rows directly.
// The pointer refers to the table's row, not a copy, so use it before adding more frames.
const CIdentifierTable::Row* RowOf(const CIdentifierTable& table, uint32_t identifier, EReportFrameKind kind) {
  for (const CIdentifierTable::Row& row : table.Rows()) {
    if (row.identifier == identifier && row.kind == static_cast<uint8_t>(kind)) return &row;
  }
  return nullptr;
}

// Load counts are indexed by frame kind, hence size_t; the point and table calls take the kind as
// a byte and need a cast back.
constexpr auto kData = static_cast<std::size_t>(EReportFrameKind::Data);
constexpr auto kRemote = static_cast<std::size_t>(EReportFrameKind::Remote);
constexpr auto kStatistic = static_cast<std::size_t>(EReportFrameKind::Statistic);

TEST(TrafficSeriesTest, FramesGoToTheirBusChannelsViewsAndStatisticRecordsApart) {
  CTrafficSeries traffic(EReportTrafficLayout::CanTwoChannels);
  ASSERT_EQ(traffic.Views().size(), 2u);
  for (int period = 0; period < 10; ++period) {
    const double t = period * 0.01;
    AddRecord(traffic, t, Frame<CanFrameRecord>(CAN_FRAME_KIND_DATA, 0x10, CAN_DLC_8_BYTES, 0));
    AddRecord(traffic, t + 1e-7, Frame<CanFrameRecord>(CAN_FRAME_KIND_DATA, 0x11, 4, 1));
  }
  AddRecord(traffic, 0.05, Frame<CanFrameRecord>(CAN_FRAME_KIND_REMOTE, CAN_IDENTIFIER_EXTENDED | 0x45, 0, 1));
  CanChannelStatisticRecord statistic{};
  // Statistic records of this layout carry the bus channel in a field of their own, not in the
  // status code byte that Frame fills.
  statistic.kind = CAN_FRAME_KIND_STATISTIC;
  statistic.channel = 1;
  AddRecord(traffic, 0.09, statistic);
  // A channel byte that the layout does not have: counted, in no view.
  AddRecord(traffic, 0.09, Frame<CanFrameRecord>(CAN_FRAME_KIND_DATA, 0x12, 1, 7));

  const ReportTrafficView& first = *traffic.Views()[0];
  const ReportTrafficView& second = *traffic.Views()[1];
  EXPECT_EQ(first.load.Frames(kData), 10u);
  EXPECT_EQ(first.load.Frames(kStatistic), 0u);
  EXPECT_EQ(second.load.Frames(kData), 10u);
  EXPECT_EQ(second.load.Frames(kRemote), 1u);
  EXPECT_EQ(second.load.Frames(kStatistic), 1u);
  // A single row, for 0x10, shows that neither the other channel's frames nor the frame with the
  // odd channel byte leaked into this view.
  ASSERT_EQ(first.table.Rows().size(), 1u);
  const CIdentifierTable::Row* periodic = RowOf(second.table, 0x11, EReportFrameKind::Data);
  ASSERT_NE(periodic, nullptr);
  EXPECT_EQ(periodic->frames, 10u);
  // Ten frames span 0.09 s in nine intervals, so the mean is 0.01 s; dividing by the number of
  // frames would give 0.009.
  EXPECT_NEAR(periodic->meanInterval, 0.01, 1e-12);
  EXPECT_EQ(periodic->LengthsText(), "4");
  const CIdentifierTable::Row* remote = RowOf(second.table, 0x45, EReportFrameKind::Remote);
  ASSERT_NE(remote, nullptr);
  EXPECT_TRUE(remote->extended);  // the extended bit is a flag, not part of the identifier
  EXPECT_EQ(traffic.Unplaced(), 1u);
  // Ten data frames on each channel plus the unplaced one make 21: totals by kind include frames
  // that no view shows.
  EXPECT_EQ(traffic.TotalsByKind().at("data"), 21u);
}

TEST(TrafficSeriesTest, DataLengthsFollowTheLayoutsCodesAndFlexRayChannelsShareOneView) {
  CTrafficSeries fd(EReportTrafficLayout::CanOneChannel);
  // The FD flag shares the byte with the kind and must be masked off, since the row is looked up
  // under the plain data kind below.
  const uint8_t fdData = CAN_FRAME_KIND_DATA | CAN_FRAME_KIND_FD_FLAG;
  AddRecord(fd, 0.0, Frame<CanFdFrameRecord>(fdData, 0x10, CAN_FD_DLC_64_BYTES));
  AddRecord(fd, 0.1, Frame<CanFdFrameRecord>(fdData, 0x10, 9));  // DLC 9: 12 bytes
  AddRecord(fd, 0.2, Frame<CanFdFrameRecord>(fdData, 0x10, 3));
  const CIdentifierTable::Row* row = RowOf(fd.Views()[0]->table, 0x10, EReportFrameKind::Data);
  ASSERT_NE(row, nullptr);
  // Lengths are listed in ascending order, not in the order of arrival, which was 64, 12, 3.
  EXPECT_EQ(row->LengthsText(), "3, 12, 64");

  CTrafficSeries can(EReportTrafficLayout::CanOneChannel);
  // The same code 15 means 64 bytes in CAN FD, so the length depends on the frame's format as well
  // as on the code.
  AddRecord(can, 0.0, Frame<CanFrameRecord>(CAN_FRAME_KIND_DATA, 0x20, 15));  // classic CAN: 8 bytes at most
  EXPECT_EQ(RowOf(can.Views()[0]->table, 0x20, EReportFrameKind::Data)->LengthsText(), "8");

  CTrafficSeries flexRay(EReportTrafficLayout::FlexRay);
  AddRecord(flexRay, 0.0, FlexRayFrame(FLEXRAY_FRAME_KIND_DATA, 12, 8, 0));
  // Same time, identifier, kind and length as the frame before; the bus channel alone keeps the
  // two in separate rows.
  AddRecord(flexRay, 0.0, FlexRayFrame(FLEXRAY_FRAME_KIND_DATA, 12, 8, 1));
  AddRecord(flexRay, 0.1, FlexRayFrame(FLEXRAY_FRAME_KIND_TRANSMIT, 40, 200, 1));
  ASSERT_EQ(flexRay.Views().size(), 1u);
  const CIdentifierTable& table = flexRay.Views()[0]->table;
  ASSERT_EQ(table.Rows().size(), 3u);  // identifier 12 on channel A and on channel B
  EXPECT_EQ(table.Rows()[1].busChannel, 1u);
  EXPECT_EQ(RowOf(table, 40, EReportFrameKind::Transmit)->LengthsText(), "200");
}

// A traffic channel's statistic counters over a long run: a bounded number of times, every record
// counted, the highest counter kept.
TEST(TrafficSeriesTest, ALongRunKeepsABoundedNumberOfStatisticRecordsAndTheirPeaks) {
  CTrafficSeries series(EReportTrafficLayout::CanOneChannel);
  constexpr int kRecords = 100000;
  // One record in 100000 carries the peak of 300, so it survives only if merging keeps maxima. Its
  // value needs both counter bytes.
  for (int i = 0; i < kRecords; ++i) AddRecord(series, i * 0.1, Statistic(i == 54321 ? 300 : 20, 0));
  const ReportChart chart = series.StatisticCounters();
  EXPECT_LE(chart.times.size(), 8001u);
  EXPECT_EQ(chart.samples, static_cast<uint64_t>(kRecords));
  const auto standard = std::find(chart.labels.begin(), chart.labels.end(), "standard") - chart.labels.begin();
  // A missing label would make the index equal to the number of labels, so this must stop the test
  // before the index is used.
  ASSERT_LT(static_cast<std::size_t>(standard), chart.labels.size());
  const std::vector<double>& values = chart.values[static_cast<std::size_t>(standard)];
  EXPECT_EQ(*std::max_element(values.begin(), values.end()), 300.0);
  // With 20 as the lowest and 300 as the highest value, merged records were neither summed nor
  // averaged, and no zeros were filled in.
  EXPECT_EQ(*std::min_element(values.begin(), values.end()), 20.0);
  EXPECT_EQ(series.TotalsByKind().at("statistic"), static_cast<uint64_t>(kRecords));
  EXPECT_TRUE(std::is_sorted(chart.times.begin(), chart.times.end()));
}

TEST(TrafficSeriesTest, StatisticRecordsAreDecodedIntoCounters) {
  CTrafficSeries traffic(EReportTrafficLayout::CanOneChannel);
  AddRecord(traffic, 0.1, Statistic(300, 2));
  const ReportChart counters = traffic.StatisticCounters();
  ASSERT_EQ(counters.times, (std::vector<double>{0.1}));
  // Reads the first value of the counter with this label. A missing label gives -1, which no
  // expected counter equals, so it fails the check instead of passing as zero.
  const auto at = [&](const std::string& label) {
    for (std::size_t i = 0; i < counters.labels.size(); ++i) {
      if (counters.labels[i] == label) return counters.values[i][0];
    }
    return -1.0;
  };
  EXPECT_EQ(at("standard"), 300);
  EXPECT_EQ(at("error"), 2);
  EXPECT_EQ(traffic.Views()[0]->load.Frames(kStatistic), 1u);
}

std::size_t Sum(const std::vector<uint32_t>& counts) {
  std::size_t sum = 0;
  for (uint32_t count : counts) sum += count;
  return sum;
}

TEST(BusLoadBinsTest, BinsMergeInPairsWhenTheRunOutgrowsThemAndKeepEveryFrame) {
  CBusLoadBins load(kReportFrameKindCount);
  // With 1 ms bins, 0.0005 s falls into bin 0 and 0.0015 s into bin 1. The middle of a bin is used
  // so that rounding cannot matter here.
  load.Add(0.0005, kData);
  load.Add(0.0015, kData);
  load.Add(0.0015, kRemote);
  EXPECT_EQ(load.BinSeconds(), CBusLoadBins::kFirstBinSeconds);
  EXPECT_EQ(load.Counts()[kData], (std::vector<uint32_t>{1, 1}));
  // The remote series has a leading zero although its first frame came in bin 1: the kinds share
  // one time axis, so the index means the same bin in each.
  EXPECT_EQ(load.Counts()[kRemote], (std::vector<uint32_t>{0, 1}));

  // A frame far beyond the last bin: the bins widen until it fits, the counts merge.
  const double late = 3.0 * CBusLoadBins::kFirstBinSeconds * CBusLoadBins::kMaxBins;
  load.Add(late, kData);
  // The late frame lies at three times the span of the first bins. Doubling the width once covers
  // two spans, which is too short; doubling again covers four, so the width ends at four times the
  // first.
  EXPECT_EQ(load.BinSeconds(), 4 * CBusLoadBins::kFirstBinSeconds);
  EXPECT_LE(load.Counts()[kData].size(), CBusLoadBins::kMaxBins);
  // Old bins 0 and 1 are now both part of bin 0, so their data counts of 1 and 1 add up to 2.
  EXPECT_EQ(load.Counts()[kData].front(), 2u);
  EXPECT_EQ(load.Counts()[kRemote].front(), 1u);
  EXPECT_EQ(load.Counts()[kData].back(), 1u);
  EXPECT_EQ(Sum(load.Counts()[kData]), 3u);
  EXPECT_EQ(load.Frames(kData), 3u);
}

TEST(BusLoadBinsTest, AFrameDueAtABinsStartCountsInThatBin) {
  CBusLoadBins load(kReportFrameKindCount);
  // Periods of 10 ms as seconds from ticks of 100 ns: 0.03 / 0.001 comes out as 29.999999999999996.
  const double ticksPerSecond = 1e7;
  // Period 3 gives 300000 ticks, or 0.03 s. Plain truncation of the quotient would put that frame
  // into bin 29 instead of 30.
  for (int64_t period = 0; period < 100; ++period) load.Add(static_cast<double>(period * 100000) / ticksPerSecond, kData);
  const std::vector<uint32_t>& counts = load.Counts()[kData];
  // The last frame, at 0.99 s, belongs to bin 990. The pattern of one frame in every tenth bin
  // holds only while the bins keep their first width, so at least 991 of them must fit.
  for (std::size_t bin = 0; bin < counts.size(); ++bin) EXPECT_EQ(counts[bin], bin % 10 == 0 ? 1u : 0u) << bin;
}

TEST(IdentifierPointsTest, ALongRunStaysBoundedWhileEveryRareKindsPointStays) {
  CIdentifierPoints points(kReportFrameKindCount);
  const auto error = static_cast<uint8_t>(EReportFrameKind::Error);
  const std::size_t periods = 200000;  // 2000 s at 10 ms
  std::size_t errors = 0;
  for (std::size_t p = 0; p < periods; ++p) {
    const double t = static_cast<double>(p) * 0.01;
    points.Add(t, static_cast<uint8_t>(kData), 0x10, false);
    points.Add(t + 1e-7, static_cast<uint8_t>(kData), 0x11, false);
    // Every 97th period adds an error frame, 2062 in all over 200000 periods, against 400000 data
    // points.
    if (p % 97 == 0) {
      points.Add(t + 1e-7, error, 0x70, true);
      ++errors;
    }
  }
  // A precondition of the test: above this limit the error kind would no longer count as rare, and
  // the checks below would lose their meaning.
  ASSERT_LE(errors, CIdentifierPoints::kRareKindPoints);
  // Points of rare kinds come on top of the thinned budget, so they do not compete with the data
  // points for room.
  EXPECT_LE(points.Points(), CIdentifierPoints::kMaxThinnedPoints + errors);
  std::size_t errorPoints = 0;
  for (const CIdentifierPoints::Series& series : points.AllSeries()) {
    ASSERT_FALSE(series.times.empty());
    if (series.kind == error) {
      errorPoints += series.times.size();
      continue;
    }
    // A thinned series still spans the run and keeps its order.
    EXPECT_EQ(series.times.front(), series.identifier == 0x10 ? 0.0 : 1e-7);
    // The last frame of 0x10 is at exactly this time and that of 0x11 is 1e-7 later, so one lower
    // limit serves both.
    EXPECT_GE(series.times.back(), static_cast<double>(periods - 1) * 0.01);
    EXPECT_LT(series.times.size(), periods);
    for (std::size_t i = 1; i < series.times.size(); ++i) ASSERT_LT(series.times[i - 1], series.times[i]);
  }
  EXPECT_EQ(errorPoints, errors);
  EXPECT_TRUE(points.IsRare(error));
  EXPECT_FALSE(points.IsRare(static_cast<uint8_t>(kData)));
}

TEST(IdentifierPointsTest, IdentifiersBeyondTheBoundAreCountedNotKept) {
  CIdentifierPoints points(kReportFrameKindCount);
  // Each identifier is new and would open a series of its own, so the last five find no room and
  // must be counted instead.
  for (uint32_t id = 0; id < CIdentifierPoints::kMaxSeries + 5; ++id) points.Add(0.001 * id, static_cast<uint8_t>(kData), id, false);
  EXPECT_EQ(points.AllSeries().size(), CIdentifierPoints::kMaxSeries);
  EXPECT_EQ(points.Unplaced(), 5u);
}

TEST(IdentifierTableTest, MeanPeriodSpreadAndLengths) {
  CIdentifierTable table;
  const auto data = static_cast<uint8_t>(kData);
  // Intervals 0.01, 0.03, 0.02: mean 0.02, sample standard deviation 0.01.
  for (double t : {0.0, 0.01, 0.04, 0.06}) table.Add(t, data, 0x10, false, 0, t < 0.03 ? 8 : 2);
  table.Add(0.5, data, 0x10, true, 0, 300);  // the extended identifier 0x10 is another row
  ASSERT_EQ(table.Rows().size(), 2u);
  const CIdentifierTable::Row& row = table.Rows()[0];
  EXPECT_EQ(row.frames, 4u);
  EXPECT_EQ(row.first, 0.0);
  EXPECT_EQ(row.last, 0.06);
  EXPECT_NEAR(row.meanInterval, 0.02, 1e-12);
  EXPECT_NEAR(row.IntervalSpread(), 0.01, 1e-12);
  EXPECT_EQ(row.LengthsText(), "2, 8");
  // One frame has no interval, so the spread must come out as 0 and not as the result of a
  // division by zero.
  EXPECT_EQ(table.Rows()[1].IntervalSpread(), 0.0);
  // The length of 300 is recorded as the table's maximum, not dropped and not written past the
  // range of lengths.
  EXPECT_EQ(table.Rows()[1].LengthsText(), std::to_string(CIdentifierTable::kMaxDataLength));

  CIdentifierTable lengths;
  for (std::size_t length : {0, 1, 2, 3, 5, 6, 9}) lengths.Add(0.0, data, 1, false, 0, length);
  // Only longer runs are joined: 0, 1, 2, 3 become 0-3, while the pair 5, 6 stays written out.
  EXPECT_EQ(lengths.Rows()[0].LengthsText(), "0-3, 5, 6, 9");
}

TEST(IdentifierTableTest, RowsBeyondTheBoundAreCountedApart) {
  CIdentifierTable table;
  // Each identifier needs a row of its own, so the last three exceed the bound and appear only in
  // the untabled count.
  for (uint32_t id = 0; id < CIdentifierTable::kMaxRows + 3; ++id) table.Add(0.0, static_cast<uint8_t>(kData), id, false, 0, 8);
  EXPECT_EQ(table.Rows().size(), CIdentifierTable::kMaxRows);
  EXPECT_EQ(table.Untabled(), 3u);
}

TEST(ReportPageTest, TheDataCannotEndItsScriptElementAndNonFiniteValuesBecomeGaps) {
  CReport report;
  report.SetTitle("run </script><script>alert(1)</script>");
  report.AddChannel({7, "Sawtooth-1 </script>", 100, "V", EReportChannelKind::Number, {}});
  report.AddNumber(7, 0.0, 1.5);
  report.AddNumber(7, 0.01, std::nan(""));
  report.AddNumber(99, 0.0, 1.0);  // no such channel
  report.SetSummary({"id", "name"}, {{"7", "Sawtooth-1"}});
  const std::string json = CReportPage(report, 2000).DataJson();
  // Without any < in the text no tag can begin inside the script element. The title still parses
  // back unchanged below, so the character is escaped, not removed.
  EXPECT_EQ(json.find('<'), std::string::npos);
  const auto data = nlohmann::json::parse(json);
  EXPECT_EQ(data["title"], "run </script><script>alert(1)</script>");
  const auto& chart = data["channels"][0]["charts"][0];
  EXPECT_EQ(chart["x"], nlohmann::json::parse("[0.0, 0.01]"));
  // JSON has no NaN, so the value becomes null while its time 0.01 stays, which keeps times and
  // values the same length.
  EXPECT_EQ(chart["series"][0]["values"], nlohmann::json::parse("[1.5, null]"));
  EXPECT_EQ(report.UnknownSamples(), 1u);

  const std::string html = report.ToHtml();
  // Checked on the whole page because the title may appear outside the JSON too, where it needs
  // escaping of its own.
  EXPECT_EQ(html.find("alert(1)</script>"), std::string::npos);
  EXPECT_NE(html.find("var uPlot"), std::string::npos);  // the library is inside the page
  EXPECT_EQ(html.find("src=\"http"), std::string::npos);  // and nothing is fetched
}

TEST(ReportPageTest, TrafficViewsAndHeldValuesReachThePage) {
  CReport report;
  ReportChannelInfo rectangle;
  rectangle.id = 5;
  rectangle.name = "Rectangle-1";
  rectangle.unit = "V";
  rectangle.holdsValue = true;
  report.AddChannel(rectangle);
  report.AddNumber(5, 0.0, 1.0);
  ReportChannelInfo can;
  can.id = 20;
  can.name = "CAN";
  can.kind = EReportChannelKind::Traffic;
  can.trafficLayout = EReportTrafficLayout::CanTwoChannels;
  report.AddChannel(can);
  const CanFrameRecord frame = Frame<CanFrameRecord>(CAN_FRAME_KIND_DATA, 0x11, 4, 1);
  // 0.0015 s lies in the second 1 ms bin, which gives the counts [0, 1] below. The frame's channel
  // byte of 1 sends it to the second view.
  report.AddRecord(20, 0.0015, reinterpret_cast<const uint8_t*>(&frame), sizeof frame);
  const auto data = nlohmann::json::parse(CReportPage(report, 2000).DataJson());

  const auto& chart = data["channels"][0]["charts"][0];
  EXPECT_EQ(chart["steps"], true);
  EXPECT_EQ(chart["unit"], "V");
  const auto& views = data["channels"][1]["views"];
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[1]["bus"], 1);
  EXPECT_EQ(views[1]["load"]["binSeconds"], CBusLoadBins::kFirstBinSeconds);
  EXPECT_EQ(views[1]["load"]["kinds"][0]["counts"], nlohmann::json::parse("[0, 1]"));
  // Identifiers reach the page as plain numbers: 0x11 is 17.
  EXPECT_EQ(views[1]["identifiers"]["kinds"][0]["id"], nlohmann::json::parse("[17]"));
  EXPECT_EQ(views[1]["table"]["rows"][0]["lengths"], "4");
  EXPECT_TRUE(views[1]["table"]["rows"][0]["period"].is_null());  // one frame has no period
  // A bus channel without frames still gets its view, with an empty table, so a view's position
  // matches its bus channel.
  EXPECT_TRUE(views[0]["table"]["rows"].empty());
}

}  // namespace
