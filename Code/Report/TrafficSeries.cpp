#include "TrafficSeries.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "SeriesThinner.h"
#include "VarnexDemo/TrafficRecords.h"

namespace {

uint16_t Counter(const uint8_t (&field)[2]) { return static_cast<uint16_t>(field[0] | (field[1] << 8)); }

struct KindNameRow {
  uint8_t kind;
  const char* name;
};

constexpr KindNameRow kCanKinds[] = {
    {CAN_FRAME_KIND_STATUS, "status"}, {CAN_FRAME_KIND_DATA, "data"},     {CAN_FRAME_KIND_TRANSMIT, "transmit"},
    {CAN_FRAME_KIND_ERROR, "error"},   {CAN_FRAME_KIND_REMOTE, "remote"}, {CAN_FRAME_KIND_STATISTIC, "statistic"},
};

constexpr KindNameRow kFlexRayKinds[] = {
    {FLEXRAY_FRAME_KIND_DATA, "data"},
    {FLEXRAY_FRAME_KIND_TRANSMIT, "transmit"},
};

template <std::size_t N>
std::string NameIn(const KindNameRow (&table)[N], uint8_t kind) {
  for (const KindNameRow& row : table) {
    if (row.kind == kind) return row.name;
  }
  char text[16];
  std::snprintf(text, sizeof text, "kind 0x%02X", kind);
  return text;
}

}  // namespace

std::string CTrafficSeries::KindName(EReportTrafficLayout layout, uint8_t kind) {
  if (layout == EReportTrafficLayout::FlexRay) return NameIn(kFlexRayKinds, kind);
  return NameIn(kCanKinds, static_cast<uint8_t>(kind & ~CAN_FRAME_KIND_FD_FLAG));
}

void CTrafficSeries::AlignedSeries::Set(double seconds, const std::string& label, double value, double fill,
                                        bool add) {
  if (times.empty() || times.back() != seconds) {
    if (times.size() >= kCompactAbove) Compact();
    times.push_back(seconds);
    ++periods;
    for (auto& [name, values] : series) values.push_back(fill);
  }
  auto found = series.find(label);
  if (found == series.end()) found = series.emplace(label, std::vector<double>(times.size(), fill)).first;
  double& slot = found->second.back();
  slot = add ? slot + value : value;
}

void CTrafficSeries::AlignedSeries::Compact() {
  ReportChart chart;
  chart.times = times;
  for (const auto& [label, values] : series) {
    chart.labels.push_back(label);
    chart.values.push_back(values);
  }
  const ReportChart thinned = CSeriesThinner(kCompactBuckets).Thin(chart);
  times = thinned.times;
  std::size_t index = 0;
  for (auto& [label, values] : series) values = thinned.values[index++];
}

ReportChart CTrafficSeries::AlignedSeries::ToChart(const std::string& title) const {
  ReportChart chart;
  chart.title = title;
  chart.times = times;
  chart.samples = periods;
  for (const auto& [label, values] : series) {
    chart.labels.push_back(label);
    chart.values.push_back(values);
  }
  return chart;
}

void CTrafficSeries::Add(double seconds, const uint8_t* bytes, std::size_t size) {
  if (size == 0) return;
  const std::string kind = KindName(m_layout, bytes[0]);
  ++m_totals[kind];
  m_kinds.Set(seconds, kind, 1.0, 0.0, true);
  const bool isStatistic = m_layout != EReportTrafficLayout::FlexRay &&
                           (bytes[0] & ~CAN_FRAME_KIND_FD_FLAG) == CAN_FRAME_KIND_STATISTIC;
  if (isStatistic) AddStatistic(seconds, bytes, size);
}

void CTrafficSeries::AddStatistic(double seconds, const uint8_t* bytes, std::size_t size) {
  const double none = std::nan("");
  auto add = [&](const std::string& label, const uint8_t(&field)[2]) { m_counters.Set(seconds, label, Counter(field), none, false); };
  if (m_layout == EReportTrafficLayout::CanTwoChannels) {
    CanChannelStatisticRecord record{};
    if (size < sizeof record) return;
    std::memcpy(&record, bytes, sizeof record);
    const std::string prefix = "can" + std::to_string(record.channel) + " ";
    add(prefix + "standard", record.standardFrames);
    add(prefix + "standard remote", record.standardRemoteFrames);
    add(prefix + "extended", record.extendedFrames);
    add(prefix + "extended remote", record.extendedRemoteFrames);
    add(prefix + "error", record.errorFrames);
    add(prefix + "status events", record.countedStatusEvents);
    return;
  }
  CanStatisticRecord record{};
  if (size < sizeof record) return;
  std::memcpy(&record, bytes, sizeof record);
  add("standard", record.standardFrames);
  add("standard remote", record.standardRemoteFrames);
  add("extended", record.extendedFrames);
  add("extended remote", record.extendedRemoteFrames);
  add("error", record.errorFrames);
  add("status events", record.countedStatusEvents);
}

ReportChart CTrafficSeries::KindsPerPeriod() const {
  ReportChart chart = m_kinds.ToChart("records per period by kind");
  chart.steps = true;  // counts hold from one period to the next
  return chart;
}

ReportChart CTrafficSeries::StatisticCounters() const { return m_counters.ToChart("statistic counters"); }
