// CSeriesThinner: thins a chart to a bounded number of points for the overview without losing a
// spike: the time range is cut into buckets and each bucket of more than two points becomes two, one
// at its first time with every series' minimum and one at its last time with every series' maximum.
// A chart with no more points than the bound is kept as it is.
#pragma once

#include <cstddef>

#include "ReportChannel.h"

class CSeriesThinner {
 public:
  // At most 2 * buckets points per chart.
  explicit CSeriesThinner(std::size_t buckets) : m_buckets(buckets < 1 ? 1 : buckets) {}

  // chart.times ascending (equal times allowed).
  ReportChart Thin(const ReportChart& chart) const;

 private:
  void AppendBucket(const ReportChart& in, std::size_t begin, std::size_t end, ReportChart& out) const;

  std::size_t m_buckets;
};
