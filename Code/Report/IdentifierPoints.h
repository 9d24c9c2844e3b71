// CIdentifierPoints: the points of the "Identifiers" chart of one bus channel: one per frame, its
// identifier over time, kept per kind and identifier. Bounded while frames arrive, the way the number
// charts are thinned: time is cut into buckets and a series keeps at most its first and last point per
// bucket; when the thinned points outgrow kMaxThinnedPoints the buckets double in width and every
// series is thinned again. A kind with no more than kRareKindPoints frames is never thinned, so every
// rare event stays on the chart; at most kMaxSeries identifiers are kept, later ones are counted only.
// Not thread-safe: one writer at a time, as CReport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

class CIdentifierPoints {
 public:
  static constexpr double kFirstBucketSeconds = 0.001;
  static constexpr std::size_t kMaxThinnedPoints = 24000;
  static constexpr uint64_t kRareKindPoints = 4000;
  static constexpr std::size_t kMaxSeries = 2048;

  struct Series {
    uint8_t kind = 0;  // an index into the caller's kinds
    uint32_t identifier = 0;
    bool extended = false;
    std::vector<double> times;  // ascending
  };

  explicit CIdentifierPoints(std::size_t kinds) : m_framesByKind(kinds, 0) {}

  // Frames come in time order.
  void Add(double seconds, uint8_t kind, uint32_t identifier, bool extended);

  const std::vector<Series>& AllSeries() const { return m_series; }
  std::size_t Points() const { return m_thinnedPoints + m_rarePoints; }
  // Frames of identifiers beyond kMaxSeries: in no series.
  uint64_t Unplaced() const { return m_unplaced; }
  bool IsRare(uint8_t kind) const { return kind < m_framesByKind.size() && m_framesByKind[kind] <= kRareKindPoints; }

 private:
  using Key = std::tuple<uint8_t, uint32_t, bool>;

  long long BucketOf(double seconds) const { return static_cast<long long>(seconds / m_bucketSeconds); }
  void Place(Series& series, double seconds, bool rare);
  void Thin(Series& series);
  void ThinAll();

  double m_bucketSeconds = kFirstBucketSeconds;
  std::vector<Series> m_series;
  std::map<Key, std::size_t> m_indexByKey;
  std::vector<uint64_t> m_framesByKind;
  std::size_t m_thinnedPoints = 0;  // points of series whose kind is no longer rare
  std::size_t m_rarePoints = 0;
  uint64_t m_unplaced = 0;
};
