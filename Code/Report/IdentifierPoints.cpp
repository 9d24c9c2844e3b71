#include "IdentifierPoints.h"

void CIdentifierPoints::Add(double seconds, uint8_t kind, uint32_t identifier, bool extended) {
  if (kind >= m_framesByKind.size()) return;
  const Key key{kind, identifier, extended};
  auto found = m_indexByKey.find(key);
  if (found == m_indexByKey.end()) {
    if (m_series.size() >= kMaxSeries) {
      ++m_unplaced;
      return;
    }
    found = m_indexByKey.emplace(key, m_series.size()).first;
    m_series.push_back(Series{kind, identifier, extended, {}});
  }
  const bool wasRare = IsRare(kind);
  ++m_framesByKind[kind];
  if (wasRare && !IsRare(kind)) {
    // The kind is common from now on: its points join the thinned ones.
    for (Series& series : m_series) {
      if (series.kind != kind) continue;
      m_rarePoints -= series.times.size();
      m_thinnedPoints += series.times.size();
      Thin(series);
    }
  }
  Place(m_series[found->second], seconds, IsRare(kind));
  if (m_thinnedPoints > kMaxThinnedPoints) ThinAll();
}

void CIdentifierPoints::Place(Series& series, double seconds, bool rare) {
  std::vector<double>& times = series.times;
  const std::size_t n = times.size();
  // A bucket's first and last point stay; a later one in the same bucket moves its last point.
  if (!rare && n >= 2 && BucketOf(times[n - 2]) == BucketOf(seconds) && BucketOf(times[n - 1]) == BucketOf(seconds)) {
    times[n - 1] = seconds;
    return;
  }
  times.push_back(seconds);
  ++(rare ? m_rarePoints : m_thinnedPoints);
}

void CIdentifierPoints::Thin(Series& series) {
  std::vector<double>& times = series.times;
  std::vector<double> kept;
  for (std::size_t i = 0; i < times.size(); ++i) {
    const bool first = i == 0 || BucketOf(times[i - 1]) != BucketOf(times[i]);
    const bool last = i + 1 == times.size() || BucketOf(times[i + 1]) != BucketOf(times[i]);
    if (first || last) kept.push_back(times[i]);
  }
  m_thinnedPoints -= times.size() - kept.size();
  times = std::move(kept);
}

void CIdentifierPoints::ThinAll() {
  // Ends: every series holds at most two points once one bucket spans the run, and kMaxSeries
  // series of two points fit kMaxThinnedPoints.
  static_assert(2 * kMaxSeries < kMaxThinnedPoints, "thinning must be able to reach its bound");
  while (m_thinnedPoints > kMaxThinnedPoints / 2) {
    m_bucketSeconds *= 2.0;
    for (Series& series : m_series) {
      if (!IsRare(series.kind)) Thin(series);
    }
  }
}
