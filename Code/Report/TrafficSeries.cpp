/*
 * Turns raw CAN or FlexRay records into what a report shows: totals per kind, a view per bus
 * channel and the counters of the statistic records. Add counts the kind byte, then sends the
 * record to AddStatistic or AddFrame; either one finds the view by bus channel, or adds to
 * m_unplaced when the record can't be decoded or has no view. The counters share one time axis
 * that is thinned as it grows, so records are to be added in ascending time.
 */
#include "TrafficSeries.h"

#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstring>

#include "SeriesThinner.h"
#include "VarnexDemo/TrafficRecords.h"

namespace {

// Low byte first: 0x2C, 0x01 gives 300.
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

// The frame kinds of the bus load by kind byte (without the CAN FD flag).
struct FrameKindRow {
  uint8_t kind;
  EReportFrameKind frameKind;
};

// Statistic records have no row here because Add routes them to AddStatistic before a frame is
// decoded.
constexpr FrameKindRow kCanFrameKinds[] = {
    {CAN_FRAME_KIND_STATUS, EReportFrameKind::Status}, {CAN_FRAME_KIND_DATA, EReportFrameKind::Data},
    {CAN_FRAME_KIND_TRANSMIT, EReportFrameKind::Transmit}, {CAN_FRAME_KIND_ERROR, EReportFrameKind::Error},
    {CAN_FRAME_KIND_REMOTE, EReportFrameKind::Remote},
};

constexpr FrameKindRow kFlexRayFrameKinds[] = {
    {FLEXRAY_FRAME_KIND_DATA, EReportFrameKind::Data},
    {FLEXRAY_FRAME_KIND_TRANSMIT, EReportFrameKind::Transmit},
};

// NameOf indexes this by the enumeration's value, so the order must follow EReportFrameKind.
constexpr const char* kFrameKindNames[kReportFrameKindCount] = {"data", "remote", "error", "status", "transmit",
                                                               "statistic"};

// On a miss frameKind keeps its old value, so the result must be checked before it is used.
template <std::size_t N>
bool FrameKindIn(const FrameKindRow (&table)[N], uint8_t kind, EReportFrameKind& frameKind) {
  for (const FrameKindRow& row : table) {
    if (row.kind != kind) continue;
    frameKind = row.frameKind;
    return true;
  }
  return false;
}

// The data bytes of a CAN FD frame by DLC code: 0 to 8, then 12, 16, 20, 24, 32, 48, 64.
constexpr uint8_t kCanFdDataLengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
constexpr uint8_t kCanLongestData = 8;

// Low byte first, and widened before the shift so that a high bit in the last byte doesn't run
// into the sign of an int.
uint32_t Identifier(const uint8_t (&field)[4]) {
  return static_cast<uint32_t>(field[0]) | static_cast<uint32_t>(field[1]) << 8 |
         static_cast<uint32_t>(field[2]) << 16 | static_cast<uint32_t>(field[3]) << 24;
}

// What the views need of one frame record.
struct Frame {
  EReportFrameKind kind = EReportFrameKind::Data;
  uint32_t identifier = 0;  // without CAN_IDENTIFIER_EXTENDED
  bool extended = false;
  uint8_t busChannel = 0;  // the record's channel byte; 0 in the one-channel CAN layouts
  // In bytes, already translated from the DLC code for CAN.
  std::size_t dataLength = 0;
};

// Serves both the classic and the FD record, which share these field names. The bytes are copied
// into a local record because the buffer need not be aligned for it; a short record is refused
// before the copy, and bytes beyond the record are ignored.
template <typename Record>
bool DecodeCan(const uint8_t* bytes, std::size_t size, bool twoChannels, std::size_t dataLength, Frame& frame) {
  Record record;
  if (size < sizeof record) return false;
  std::memcpy(&record, bytes, sizeof record);
  const uint32_t identifier = Identifier(record.identifier);
  frame.extended = (identifier & CAN_IDENTIFIER_EXTENDED) != 0;
  frame.identifier = identifier & ~CAN_IDENTIFIER_EXTENDED;
  // Without two channels this byte is no channel number, so it is not read as one.
  frame.busChannel = twoChannels ? record.statusCode[1] : 0;
  frame.dataLength = dataLength;
  return true;
}

// Needs at least one byte, which Add ensures. On false the frame may be partly filled, as the kind
// is written before the size is checked, and must be dropped.
bool DecodeFrame(EReportTrafficLayout layout, const uint8_t* bytes, std::size_t size, Frame& frame) {
  if (layout == EReportTrafficLayout::FlexRay) {
    FlexRayFrameRecord record;
    if (!FrameKindIn(kFlexRayFrameKinds, bytes[0], frame.kind) || size < sizeof record) return false;
    std::memcpy(&record, bytes, sizeof record);
    frame.identifier = static_cast<uint32_t>(record.identifier[0] | (record.identifier[1] << 8));
    frame.busChannel = record.channel;
    frame.dataLength = record.length;
    return true;
  }
  const bool fd = (bytes[0] & CAN_FRAME_KIND_FD_FLAG) != 0;
  if (!FrameKindIn(kCanFrameKinds, static_cast<uint8_t>(bytes[0] & ~CAN_FRAME_KIND_FD_FLAG), frame.kind)) return false;
  const bool two = layout == EReportTrafficLayout::CanTwoChannels;
  // A one-byte record gets DLC 0 here just to avoid reading past its end; DecodeCan then refuses
  // it for its size.
  const uint8_t dlc = size > 1 ? bytes[1] : 0;
  // The mask keeps the index within the 16 entries: DLC 13 gives 32 bytes.
  if (fd) return DecodeCan<CanFdFrameRecord>(bytes, size, two, kCanFdDataLengths[dlc & 0x0F], frame);
  // A classic frame carries at most 8 bytes even when its DLC is larger, so 12 counts as 8.
  return DecodeCan<CanFrameRecord>(bytes, size, two, dlc < kCanLongestData ? dlc : kCanLongestData, frame);
}

// The kind byte as the kind tables know it: CAN kinds without the CAN FD flag.
uint8_t KindByte(EReportTrafficLayout layout, uint8_t kind) {
  return layout == EReportTrafficLayout::FlexRay ? kind : static_cast<uint8_t>(kind & ~CAN_FRAME_KIND_FD_FLAG);
}

template <std::size_t N>
std::string NameIn(const KindNameRow (&table)[N], uint8_t kind) {
  for (const KindNameRow& row : table) {
    if (row.kind == kind) return row.name;
  }
  char text[16];
  // An unknown kind still gets a distinct name, such as "kind 0x7F", so its records stay visible
  // in the totals.
  std::snprintf(text, sizeof text, "kind 0x%02X", kind);
  return text;
}

}  // namespace

CTrafficSeries::CTrafficSeries(EReportTrafficLayout layout) : m_layout(layout) {
  // In the order of the label names' enumeration in AddStatistic.
  constexpr const char* kCounterNames[] = {"standard", "standard remote", "extended", "extended remote", "error",
                                           "status events"};
  // The labels are built once here, so that AddStatistic needn't join strings for every record.
  // With two channels they read like "can1 extended remote"; otherwise there is no prefix and
  // AddStatistic uses the first set.
  for (std::size_t bus = 0; bus < m_counterLabels.size(); ++bus) {
    const std::string prefix = layout == EReportTrafficLayout::CanTwoChannels ? "can" + std::to_string(bus) + " " : "";
    for (std::size_t i = 0; i < m_counterLabels[bus].size(); ++i) m_counterLabels[bus][i] = prefix + kCounterNames[i];
  }
  // Both bus channels of a two-channel layout are shown, even one that stays silent.
  const uint8_t busChannels = layout == EReportTrafficLayout::CanTwoChannels ? 2 : 1;
  // A view's position equals its bus channel, which ViewOf relies on.
  for (uint8_t bus = 0; bus < busChannels; ++bus) {
    m_views.push_back(std::make_unique<ReportTrafficView>());
    m_views.back()->busChannel = bus;
    m_views.back()->ofTwo = busChannels > 1;
  }
}

std::string CTrafficSeries::KindName(EReportTrafficLayout layout, uint8_t kind) {
  if (layout == EReportTrafficLayout::FlexRay) return NameIn(kFlexRayKinds, kind);
  return NameIn(kCanKinds, KindByte(layout, kind));
}

std::map<std::string, uint64_t> CTrafficSeries::TotalsByKind() const {
  std::map<std::string, uint64_t> totals;
  for (std::size_t kind = 0; kind < m_kindCounts.size(); ++kind) {
    // Kinds that never occurred are left out instead of being listed with 0.
    if (m_kindCounts[kind] != 0) totals[KindName(m_layout, static_cast<uint8_t>(kind))] += m_kindCounts[kind];
  }
  return totals;
}

const char* CTrafficSeries::NameOf(EReportFrameKind kind) { return kFrameKindNames[static_cast<std::size_t>(kind)]; }

ReportTrafficView* CTrafficSeries::ViewOf(uint8_t busChannel) {
  // FlexRay frames carry channel A or B, both on the one view (its table tells them apart).
  if (m_layout != EReportTrafficLayout::CanTwoChannels) return m_views.front().get();
  // A channel byte of 2 or more has no view; the callers count such a record as unplaced.
  return busChannel < m_views.size() ? m_views[busChannel].get() : nullptr;
}

// Writes into the column of the latest time, opening a new one when the time changes. All series
// keep the same length as times: a new column starts with fill in all of them, and a label seen
// for the first time is filled back to the start. With add the fill must be a number, since NaN
// plus a value stays NaN.
void CTrafficSeries::AlignedSeries::Set(double seconds, const std::string& label, double value, double fill,
                                        bool add) {
  if (times.empty() || times.back() != seconds) {
    // Thinning happens before the new column opens, so the previous one has all its values by then
    // and the column being written is never merged.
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

// Can run again and again without losing a spike, because the minimum of minimums and the maximum
// of maximums are still the extremes. What gets coarser is the time at which they are drawn.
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
  // Matches the values by position, which holds because the map is unchanged since the loop above
  // filled the chart.
  for (auto& [label, values] : series) values = thinned.values[index++];
}

ReportChart CTrafficSeries::AlignedSeries::ToChart(const std::string& title) const {
  ReportChart chart;
  chart.title = title;
  chart.times = times;
  // The number of distinct columns ever opened, not the number left after thinning.
  chart.samples = periods;
  for (const auto& [label, values] : series) {
    chart.labels.push_back(label);
    chart.values.push_back(values);
  }
  return chart;
}

void CTrafficSeries::Add(double seconds, const uint8_t* bytes, std::size_t size) {
  if (size == 0) return;
  // Counted before decoding, so the totals also include records that end up unplaced. CAN FD and
  // classic frames of one kind share a count.
  ++m_kindCounts[KindByte(m_layout, bytes[0])];
  const bool isStatistic = m_layout != EReportTrafficLayout::FlexRay &&
                           (bytes[0] & ~CAN_FRAME_KIND_FD_FLAG) == CAN_FRAME_KIND_STATISTIC;
  if (isStatistic) {
    AddStatistic(seconds, bytes, size);
  } else {
    AddFrame(seconds, bytes, size);
  }
}

void CTrafficSeries::AddFrame(double seconds, const uint8_t* bytes, std::size_t size) {
  Frame frame;
  // Null for an unknown kind, a record that is too short or a channel without a view.
  ReportTrafficView* view = DecodeFrame(m_layout, bytes, size, frame) ? ViewOf(frame.busChannel) : nullptr;
  if (view == nullptr) {
    ++m_unplaced;
    return;
  }
  const auto kind = static_cast<uint8_t>(frame.kind);
  view->load.Add(seconds, kind);
  view->points.Add(seconds, kind, frame.identifier, frame.extended);
  // The two CAN channels already have separate views, so just FlexRay needs the channel to tell
  // rows apart.
  const uint8_t tableChannel = m_layout == EReportTrafficLayout::FlexRay ? frame.busChannel : 0;
  view->table.Add(seconds, kind, frame.identifier, frame.extended, tableChannel, frame.dataLength);
}

void CTrafficSeries::AddStatistic(double seconds, const uint8_t* bytes, std::size_t size) {
  // NaN marks a gap, not a zero: when can0 reports at 1.0 s and can1 at 1.1 s, each has no value
  // at the other's time.
  const double none = std::nan("");
  const auto statistic = static_cast<std::size_t>(EReportFrameKind::Statistic);
  // A second record for the same label and time replaces the value instead of adding to it.
  auto add = [&](const std::string& label, const uint8_t(&field)[2]) { m_counters.Set(seconds, label, Counter(field), none, false); };
  enum : std::size_t { kStandard, kStandardRemote, kExtended, kExtendedRemote, kError, kStatusEvents };
  if (m_layout == EReportTrafficLayout::CanTwoChannels) {
    CanChannelStatisticRecord record{};
    // The channel byte is read in place, and not before the size has been checked.
    ReportTrafficView* view = size < sizeof record ? nullptr : ViewOf(bytes[offsetof(CanChannelStatisticRecord, channel)]);
    if (view == nullptr) {
      ++m_unplaced;
      return;
    }
    std::memcpy(&record, bytes, sizeof record);
    view->load.Add(seconds, statistic);
    // In range because ViewOf found a view, so the channel is 0 or 1.
    const std::array<std::string, 6>& labels = m_counterLabels[record.channel];
    add(labels[kStandard], record.standardFrames);
    add(labels[kStandardRemote], record.standardRemoteFrames);
    add(labels[kExtended], record.extendedFrames);
    add(labels[kExtendedRemote], record.extendedRemoteFrames);
    add(labels[kError], record.errorFrames);
    add(labels[kStatusEvents], record.countedStatusEvents);
    return;
  }
  CanStatisticRecord record{};
  if (size < sizeof record) {
    ++m_unplaced;
    return;
  }
  std::memcpy(&record, bytes, sizeof record);
  m_views.front()->load.Add(seconds, statistic);
  const std::array<std::string, 6>& labels = m_counterLabels[0];
  add(labels[kStandard], record.standardFrames);
  add(labels[kStandardRemote], record.standardRemoteFrames);
  add(labels[kExtended], record.extendedFrames);
  add(labels[kExtendedRemote], record.extendedRemoteFrames);
  add(labels[kError], record.errorFrames);
  add(labels[kStatusEvents], record.countedStatusEvents);
}

ReportChart CTrafficSeries::StatisticCounters() const { return m_counters.ToChart("statistic counters"); }
