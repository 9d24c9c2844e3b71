/*
 * Files a run's samples and records by channel identifier and turns them into a page on demand. A
 * channel must be added before its data, since data for an unknown identifier is counted and
 * dropped. Numbers go straight into the channel's CBucketSeries and records into its
 * CTrafficSeries, and ToHtml hands the report to CReportPage, which reads the private members as a
 * friend.
 */
#include "Report.h"

#include "ReportPage.h"

void CReport::AddChannel(const ReportChannelInfo& info) {
  if (m_indexById.count(info.id) != 0 || m_unchartedIds.count(info.id) != 0) return;
  if (m_channels.size() >= kMaxChartedChannels) {
    // The 257th channel lands here. Its identifier is remembered so that its data is dropped
    // silently and not counted as unknown.
    m_unchartedIds.insert(info.id);
    return;
  }
  Channel channel;
  channel.info = info;
  // Exactly one of traffic and series is set, and later code tells the kind of channel by which
  // one it is.
  if (info.kind == EReportChannelKind::Traffic) {
    channel.traffic = std::make_unique<CTrafficSeries>(info.trafficLayout);
  } else {
    channel.samples.title = info.name;
    channel.samples.unit = info.unit;
    channel.samples.steps = info.kind == EReportChannelKind::Digital || info.holdsValue;
    channel.samples.labels.push_back(info.name);
    channel.samples.values.resize(1);
    channel.series = std::make_unique<CBucketSeries>(kKeptBuckets);
  }
  // Taken before the push_back, so the size is the new channel's index.
  m_indexById[info.id] = m_channels.size();
  m_channels.push_back(std::move(channel));
}

// The pointer holds until the next AddChannel, which may move the vector's elements.
CReport::Channel* CReport::Find(uint32_t id) {
  const auto found = m_indexById.find(id);
  return found == m_indexById.end() ? nullptr : &m_channels[found->second];
}

void CReport::AddNumber(uint32_t id, double seconds, double value) {
  Channel* channel = Find(id);
  if (channel == nullptr && m_unchartedIds.count(id) != 0) return;
  // A number for a traffic channel counts as unknown too, as it has no series to go to.
  if (channel == nullptr || channel->traffic) {
    ++m_unknownSamples;
    return;
  }
  channel->series->Add(seconds, value);
}

ReportChart CReport::Channel::Chart() const {
  // Works on a copy, so the stored description stays without points and Chart can be called again.
  // values[0] exists because AddChannel made room for one series.
  ReportChart chart = samples;
  series->AppendPoints(chart.times, chart.values[0]);
  chart.samples = series->Samples();
  return chart;
}

void CReport::AddRecord(uint32_t id, double seconds, const uint8_t* bytes, std::size_t size) {
  Channel* channel = Find(id);
  if (channel == nullptr && m_unchartedIds.count(id) != 0) return;
  if (channel == nullptr || !channel->traffic) {
    ++m_unknownSamples;
    return;
  }
  channel->traffic->Add(seconds, bytes, size);
}

void CReport::SetSummary(std::vector<std::string> headers, std::vector<std::vector<std::string>> rows) {
  m_summaryHeaders = std::move(headers);
  if (rows.size() > kMaxListedChannels) {
    // With 5000 rows, 904 are counted here and the first 4096 are kept.
    m_leftOutChannels += rows.size() - kMaxListedChannels;
    rows.resize(kMaxListedChannels);
  }
  m_summaryRows = std::move(rows);
}

void CReport::AddLeftOut(uint64_t channels, uint64_t rows) {
  m_leftOutChannels += channels;
  m_leftOutRows += rows;
}

std::string CReport::ToHtml(std::size_t buckets) const { return CReportPage(*this, buckets).Html(); }
