// CTrafficSeries: what the report draws of a traffic channel: the records of each kind per period
// (the records of one period share its time stamp), and the counters of the statistic records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ReportChannel.h"

class CTrafficSeries {
 public:
  explicit CTrafficSeries(EReportTrafficLayout layout) : m_layout(layout) {}

  // One record as delivered (its first byte is the kind); size is the bytes there are. Records come
  // in time order.
  void Add(double seconds, const uint8_t* bytes, std::size_t size);

  // Records of each kind per period, one series per kind seen.
  ReportChart KindsPerPeriod() const;
  // The statistic records' counters (per channel in two-channel layouts); no series when none came.
  ReportChart StatisticCounters() const;
  // Records by kind over the whole run.
  const std::map<std::string, uint64_t>& TotalsByKind() const { return m_totals; }

  // The name of a record kind byte in the channel's layout ("data", "remote", "statistic", ...).
  static std::string KindName(EReportTrafficLayout layout, uint8_t kind);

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

  EReportTrafficLayout m_layout;
  AlignedSeries m_kinds;
  AlignedSeries m_counters;
  std::map<std::string, uint64_t> m_totals;
};
