// CTrafficSeries: what the report draws of a traffic channel: per bus channel (two in the two-channel
// CAN layouts, one otherwise) its bus load in fine bins, its identifier points and its identifier
// table, and the counters of the statistic records. Every part is bounded, whatever the run's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BusLoadBins.h"
#include "IdentifierPoints.h"
#include "IdentifierTable.h"
#include "ReportChannel.h"

// The kinds of the bus load, in the order the chart stacks them; statistic records last, drawn apart.
enum class EReportFrameKind : uint8_t { Data, Remote, Error, Status, Transmit, Statistic };
constexpr std::size_t kReportFrameKindCount = 6;

// One bus channel's views.
struct ReportTrafficView {
  uint8_t busChannel = 0;
  bool ofTwo = false;  // one of the two bus channels of a two-channel layout
  CBusLoadBins load{kReportFrameKindCount};
  CIdentifierPoints points{kReportFrameKindCount};
  CIdentifierTable table;
};

class CTrafficSeries {
 public:
  explicit CTrafficSeries(EReportTrafficLayout layout);

  // One record as delivered (its first byte is the kind); size is the bytes there are. Records come
  // in time order.
  void Add(double seconds, const uint8_t* bytes, std::size_t size);

  const std::vector<std::unique_ptr<ReportTrafficView>>& Views() const { return m_views; }
  // The statistic records' counters (per channel in two-channel layouts); no series when none came.
  ReportChart StatisticCounters() const;
  // Records by kind over the whole run.
  std::map<std::string, uint64_t> TotalsByKind() const;
  // Records too short for their kind, or naming a bus channel the layout does not have: counted in
  // the totals, in no view.
  uint64_t Unplaced() const { return m_unplaced; }

  // The name of a record kind byte in the channel's layout ("data", "remote", "statistic", ...).
  static std::string KindName(EReportTrafficLayout layout, uint8_t kind);
  static const char* NameOf(EReportFrameKind kind);

 private:
  // Values aligned to times: a series that has no value at a time holds fill there. When a new time
  // begins while kCompactAbove times are kept, the kept ones (whose periods are complete) are thinned
  // to min/max buckets, so that the memory stays bounded however long the run lasts.
  struct AlignedSeries {
    static constexpr std::size_t kCompactAbove = 8000;
    static constexpr std::size_t kCompactBuckets = 2000;

    std::vector<double> times;
    std::map<std::string, std::vector<double>> series;
    uint64_t periods = 0;  // the times set in all, thinned or not
    void Set(double seconds, const std::string& label, double value, double fill, bool add);
    ReportChart ToChart(const std::string& title) const;
    void Compact();
  };

  void AddStatistic(double seconds, const uint8_t* bytes, std::size_t size);
  void AddFrame(double seconds, const uint8_t* bytes, std::size_t size);
  ReportTrafficView* ViewOf(uint8_t busChannel);

  EReportTrafficLayout m_layout;
  std::vector<std::unique_ptr<ReportTrafficView>> m_views;
  AlignedSeries m_counters;
  // Records by their kind byte (without the CAN FD flag): counted per record without building its name.
  std::array<uint64_t, 256> m_kindCounts{};
  // The statistic counters' labels, per bus channel of a two-channel layout ("can1 standard"), or the
  // one-channel ones ("standard"): made once, not per record.
  std::array<std::array<std::string, 6>, 2> m_counterLabels;
  uint64_t m_unplaced = 0;
};
