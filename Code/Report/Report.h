// CReport: what one acquisition delivered, kept for its HTML page: the channels, their samples and
// records in seconds since the start, and the run's summary table. A number channel's samples are
// thinned to min/max buckets as they arrive (CBucketSeries), so that the report's memory depends on
// the channels, not on the run's length; and only the first kMaxChartedChannels channels are kept for
// charts at all, and the first kMaxListedChannels rows of the summary table, so that neither the
// memory nor the page grows without bound with the channels: the page says how many channels it
// leaves uncharted and how many (or how many rows of them) it leaves out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BucketSeries.h"
#include "ReportChannel.h"
#include "TrafficSeries.h"

class CReport {
 public:
  // Buckets per number channel kept while the samples arrive; the page thins to fewer.
  static constexpr std::size_t kKeptBuckets = 2000;
  // Channels that get charts; one of 2000 buckets takes some 40 bytes while the run goes and a chart
  // some 60 KB of the page, a traffic channel's views more: 256 charts keep a page a browser opens.
  static constexpr std::size_t kMaxChartedChannels = 256;
  // Rows of the summary table that the page lists; some 80 bytes of the page each.
  static constexpr std::size_t kMaxListedChannels = 4096;

  void SetTitle(std::string title) { m_title = std::move(title); }
  // A channel added twice keeps its first description. Past kMaxChartedChannels a channel is counted
  // as uncharted, and its samples are dropped.
  void AddChannel(const ReportChannelInfo& info);
  // A sample of a number or digital channel; samples of unknown identifiers are counted, not kept.
  void AddNumber(uint32_t id, double seconds, double value);
  // A record of a traffic channel.
  void AddRecord(uint32_t id, double seconds, const uint8_t* bytes, std::size_t size);
  // One row per channel; the rows past kMaxListedChannels are counted as left out.
  void SetSummary(std::vector<std::string> headers, std::vector<std::vector<std::string>> rows);
  // Channels that never reached the report for the bound (qorhost report keeps the first
  // kMaxListedChannels of a CSV), and their rows in the CSV; channels 0 when they were not counted.
  void AddLeftOut(uint64_t channels, uint64_t rows);

  // The whole page, self-contained; each chart thinned to at most 2 * buckets points.
  // Buckets per chart on the page of the whole run (the report's, and the live page's at the end).
  static constexpr std::size_t kPageBuckets = 2000;
  std::string ToHtml(std::size_t buckets = kPageBuckets) const;

  uint64_t UnknownSamples() const { return m_unknownSamples; }
  // The channels beyond kMaxChartedChannels: in the summary only.
  std::size_t UnchartedChannels() const { return m_unchartedIds.size(); }
  // The channels, and rows of channels, that the page leaves out.
  uint64_t LeftOutChannels() const { return m_leftOutChannels; }
  uint64_t LeftOutRows() const { return m_leftOutRows; }

 private:
  struct Channel {
    ReportChannelInfo info;
    ReportChart samples;                      // number and digital channels: the chart's description
    std::unique_ptr<CBucketSeries> series;    // number and digital channels: their samples, thinned
    std::unique_ptr<CTrafficSeries> traffic;  // traffic channels
    // A number or digital channel's chart with the points that stand for its samples.
    ReportChart Chart() const;
  };

  std::string m_title;
  std::vector<Channel> m_channels;
  std::map<uint32_t, std::size_t> m_indexById;
  std::vector<std::string> m_summaryHeaders;
  std::vector<std::vector<std::string>> m_summaryRows;
  uint64_t m_unknownSamples = 0;
  std::set<uint32_t> m_unchartedIds;
  uint64_t m_leftOutChannels = 0;
  uint64_t m_leftOutRows = 0;

  Channel* Find(uint32_t id);
  friend class CReportPage;
};
