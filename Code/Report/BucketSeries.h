// CBucketSeries: one series of a chart, thinned while its samples arrive, so that its memory is
// bounded by the bucket count whatever the run's length. The time axis is cut into buckets of one
// width from the first sample on; a bucket keeps its first and last sample and its lowest and
// highest value. When more buckets than the bound would be kept, the width doubles and neighbouring
// buckets merge, so that the bound holds however long the run lasts and no spike is lost.
// Not thread-safe: one writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CBucketSeries {
 public:
  // At most buckets buckets, at most two points each.
  explicit CBucketSeries(std::size_t buckets);

  // seconds ascending (equal times allowed); a NaN value is a gap, and never a minimum or maximum.
  void Add(double seconds, double value);

  // The samples added.
  uint64_t Samples() const { return m_samples; }
  std::size_t Buckets() const { return m_buckets.size(); }
  // The points that stand for the samples: a bucket of one or two samples as they are, a bucket of
  // more as two points, its first time with its lowest value and its last time with its highest.
  void AppendPoints(std::vector<double>& times, std::vector<double>& values) const;

 private:
  struct SBucket {
    int64_t index = 0;  // floor((first - origin) / width); the sample's number while m_width is 0
    uint64_t count = 0;
    double firstTime = 0.0;
    double lastTime = 0.0;
    double firstValue = 0.0;
    double lastValue = 0.0;
    double low = 0.0;
    double high = 0.0;
  };

  static SBucket BucketOf(int64_t index, double seconds, double value);
  static void Merge(SBucket& into, const SBucket& later);
  int64_t IndexOf(double seconds) const;
  // Makes room: sets the first width, or doubles it, and merges the buckets that share an index.
  void Widen();

  std::size_t m_limit;
  double m_origin = 0.0;
  // Seconds per bucket; 0 until the first widening, while every sample has a bucket of its own.
  double m_width = 0.0;
  uint64_t m_samples = 0;
  std::vector<SBucket> m_buckets;
};
