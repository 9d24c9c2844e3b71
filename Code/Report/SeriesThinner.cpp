/*
 * Reduces a chart by cutting its time range into equal buckets and walking the ascending times
 * once. Each run of neighbouring points in one bucket goes to AppendBucket, which writes at most
 * two points, so the output stays in time order. Buckets without points add nothing.
 */
#include "SeriesThinner.h"

#include <cmath>
#include <limits>

namespace {

// The bucket of time t in [first, last] cut into count buckets; the last time goes to the last bucket.
std::size_t BucketOf(double t, double first, double last, std::size_t count) {
  // All times equal would divide by zero, so everything lands in bucket 0.
  if (!(last > first)) return 0;
  const auto index = static_cast<std::size_t>((t - first) / (last - first) * static_cast<double>(count));
  // With times 0 to 10 and 5 buckets, 4 gives 2, while 10 gives 5 and is pulled back to 4.
  return index < count ? index : count - 1;
}

// NaN (no value) never wins against a value.
double Lower(double a, double b) { return std::isnan(a) || b < a ? b : a; }
double Higher(double a, double b) { return std::isnan(a) || b > a ? b : a; }

}  // namespace

ReportChart CSeriesThinner::Thin(const ReportChart& chart) const {
  const std::size_t count = chart.times.size();
  if (count <= 2 * m_buckets) return chart;
  // Copying first keeps the title, the labels and the original sample count.
  ReportChart thinned = chart;
  thinned.times.clear();
  for (auto& series : thinned.values) series.clear();
  const double first = chart.times.front();
  const double last = chart.times.back();
  std::size_t begin = 0;
  std::size_t beginBucket = BucketOf(first, first, last, m_buckets);
  for (std::size_t i = 1; i <= count; ++i) {
    // One step past the end pretends a new bucket, which flushes the last run.
    const std::size_t bucket = i < count ? BucketOf(chart.times[i], first, last, m_buckets) : beginBucket + 1;
    if (bucket == beginBucket) continue;
    AppendBucket(chart, begin, i, thinned);
    begin = i;
    beginBucket = bucket;
  }
  return thinned;
}

void CSeriesThinner::AppendBucket(const ReportChart& in, std::size_t begin, std::size_t end, ReportChart& out) const {
  if (end - begin <= 2) {
    for (std::size_t i = begin; i < end; ++i) {
      out.times.push_back(in.times[i]);
      for (std::size_t s = 0; s < in.values.size(); ++s) out.values[s].push_back(in.values[s][i]);
    }
    return;
  }
  out.times.push_back(in.times[begin]);
  out.times.push_back(in.times[end - 1]);
  for (std::size_t s = 0; s < in.values.size(); ++s) {
    double low = std::numeric_limits<double>::quiet_NaN();
    // Both start as NaN, so a series without values in the bucket stays NaN.
    double high = low;
    for (std::size_t i = begin; i < end; ++i) {
      low = Lower(low, in.values[s][i]);
      high = Higher(high, in.values[s][i]);
    }
    out.values[s].push_back(low);
    out.values[s].push_back(high);
  }
}
