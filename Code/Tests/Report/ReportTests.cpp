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
    const double value = i == 1234567 ? 1e6 : i == 7654 ? -1e6 : i == 999 ? std::nan("") : static_cast<double>(i % 100);
    many.Add(static_cast<double>(i) * 1e-4, value);
    mostBuckets = std::max(mostBuckets, many.Buckets());
  }
  EXPECT_LE(mostBuckets, 500u);
  EXPECT_GE(many.Buckets(), 125u) << "merging keeps the overview detailed";
  times.clear();
  values.clear();
  many.AppendPoints(times, values);
  ASSERT_EQ(times.size(), values.size());
  EXPECT_LE(times.size(), 1000u);
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  EXPECT_EQ(*std::max_element(values.begin(), values.end()), 1e6);
  EXPECT_EQ(*std::min_element(values.begin(), values.end()), -1e6);
  EXPECT_TRUE(std::none_of(values.begin(), values.end(), [](double v) { return std::isnan(v); }));
  EXPECT_EQ(times.front(), 0.0);
  EXPECT_EQ(times.back(), 1999999 * 1e-4);

  // Samples at one time only: one bucket.
  CBucketSeries still(10);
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
  EXPECT_NE(html.find("\"points\":300000"), std::string::npos);
  EXPECT_NE(html.find("\"unit\":\"V\""), std::string::npos);
  EXPECT_LT(html.size(), 1000000u) << "the page holds the thinned points, not every sample";
}

// A traffic channel's records per period, over a long run: a bounded number of times, every period
// counted, the busiest period's count kept.
TEST(TrafficSeriesTest, ALongRunKeepsABoundedNumberOfPeriodsAndTheirPeaks) {
  CTrafficSeries series(EReportTrafficLayout::CanOneChannel);
  uint8_t record[16] = {CAN_FRAME_KIND_DATA};
  constexpr int kPeriods = 100000;
  for (int period = 0; period < kPeriods; ++period) {
    const int records = period == 54321 ? 5 : 1;
    for (int i = 0; i < records; ++i) series.Add(period * 0.01, record, sizeof record);
  }
  const ReportChart chart = series.KindsPerPeriod();
  EXPECT_LE(chart.times.size(), 8001u);
  EXPECT_EQ(chart.samples, static_cast<uint64_t>(kPeriods));
  ASSERT_EQ(chart.labels, (std::vector<std::string>{"data"}));
  EXPECT_EQ(*std::max_element(chart.values[0].begin(), chart.values[0].end()), 5.0);
  EXPECT_EQ(*std::min_element(chart.values[0].begin(), chart.values[0].end()), 1.0);
  EXPECT_EQ(series.TotalsByKind().at("data"), static_cast<uint64_t>(kPeriods + 4));
  EXPECT_TRUE(std::is_sorted(chart.times.begin(), chart.times.end()));
}

TEST(SeriesThinnerTest, SmallChartsStayAsTheyAre) {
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
  double highest = -1e9, lowest = 1e9;
  for (double v : thinned.values[0]) {
    ASSERT_FALSE(std::isnan(v));
    highest = std::max(highest, v);
    lowest = std::min(lowest, v);
  }
  EXPECT_EQ(highest, 1e6);
  EXPECT_EQ(lowest, -1e6);
  EXPECT_EQ(thinned.times.front(), chart.times.front());
  EXPECT_EQ(thinned.times.back(), chart.times.back());
  for (std::size_t i = 1; i < thinned.times.size(); ++i) ASSERT_LE(thinned.times[i - 1], thinned.times[i]);
}

// A CAN record of the given kind, as the traffic packets deliver it.
CanStatisticRecord Statistic(uint16_t standardFrames, uint16_t errors) {
  CanStatisticRecord record{};
  record.kind = CAN_FRAME_KIND_STATISTIC;
  record.dlc = 8;
  record.standardFrames[0] = static_cast<uint8_t>(standardFrames);
  record.standardFrames[1] = static_cast<uint8_t>(standardFrames >> 8);
  record.errorFrames[0] = static_cast<uint8_t>(errors);
  return record;
}

TEST(TrafficSeriesTest, RecordsAreCountedPerPeriodByKindAndStatisticsDecoded) {
  CTrafficSeries traffic(EReportTrafficLayout::CanOneChannel);
  const uint8_t data = CAN_FRAME_KIND_DATA | CAN_FRAME_KIND_FD_FLAG;
  const uint8_t remote = CAN_FRAME_KIND_REMOTE | CAN_FRAME_KIND_FD_FLAG;
  traffic.Add(0.0, &data, 1);
  traffic.Add(0.0, &data, 1);
  traffic.Add(0.1, &remote, 1);
  const CanStatisticRecord statistic = Statistic(300, 2);
  traffic.Add(0.1, reinterpret_cast<const uint8_t*>(&statistic), sizeof statistic);

  const ReportChart kinds = traffic.KindsPerPeriod();
  EXPECT_EQ(kinds.times, (std::vector<double>{0.0, 0.1}));
  ASSERT_EQ(kinds.labels, (std::vector<std::string>{"data", "remote", "statistic"}));
  // A kind that did not occur in a period counts 0 there, so every series has a value at every time.
  EXPECT_EQ(kinds.values[0], (std::vector<double>{2, 0}));
  EXPECT_EQ(kinds.values[1], (std::vector<double>{0, 1}));
  EXPECT_EQ(kinds.values[2], (std::vector<double>{0, 1}));

  const ReportChart counters = traffic.StatisticCounters();
  ASSERT_EQ(counters.times, (std::vector<double>{0.1}));
  const auto at = [&](const std::string& label) {
    for (std::size_t i = 0; i < counters.labels.size(); ++i) {
      if (counters.labels[i] == label) return counters.values[i][0];
    }
    return -1.0;
  };
  EXPECT_EQ(at("standard"), 300);
  EXPECT_EQ(at("error"), 2);
  EXPECT_EQ(traffic.TotalsByKind().at("data"), 2u);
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
  EXPECT_EQ(json.find('<'), std::string::npos);
  const auto data = nlohmann::json::parse(json);
  EXPECT_EQ(data["title"], "run </script><script>alert(1)</script>");
  const auto& chart = data["channels"][0]["charts"][0];
  EXPECT_EQ(chart["x"], nlohmann::json::parse("[0.0, 0.01]"));
  EXPECT_EQ(chart["series"][0]["values"], nlohmann::json::parse("[1.5, null]"));
  EXPECT_EQ(report.UnknownSamples(), 1u);

  const std::string html = report.ToHtml();
  EXPECT_EQ(html.find("alert(1)</script>"), std::string::npos);
  EXPECT_NE(html.find("var uPlot"), std::string::npos);  // the library is inside the page
  EXPECT_EQ(html.find("src=\"http"), std::string::npos);  // and nothing is fetched
}

}  // namespace
