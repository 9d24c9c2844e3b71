/*
 * Thins a series of samples as they come in. Add merges a sample into the last bucket or opens a
 * new one, and calls Widen when there are too many; AppendPoints turns what is left into chart
 * points. Looking at the last bucket alone is enough because times ascend.
 */
#include "BucketSeries.h"

#include <cmath>

namespace {

// NaN (no value) never wins against a value.
double Lower(double a, double b) { return std::isnan(a) || b < a ? b : a; }
// Higher(NaN, 3) and Higher(3, NaN) both give 3; two NaNs give NaN, so a bucket of gaps stays a
// gap.
double Higher(double a, double b) { return std::isnan(a) || b > a ? b : a; }

}  // namespace

// At least 2, so that m_limit / 2 in Widen is not 0.
CBucketSeries::CBucketSeries(std::size_t buckets) : m_limit(buckets < 2 ? 2 : buckets) {}

CBucketSeries::SBucket CBucketSeries::BucketOf(int64_t index, double seconds, double value) {
  SBucket bucket;
  bucket.index = index;
  bucket.count = 1;
  bucket.firstTime = bucket.lastTime = seconds;
  bucket.firstValue = bucket.lastValue = bucket.low = bucket.high = value;
  return bucket;
}

void CBucketSeries::Merge(SBucket& into, const SBucket& later) {
  into.count += later.count;
  into.lastTime = later.lastTime;
  into.lastValue = later.lastValue;
  into.low = Lower(into.low, later.low);
  into.high = Higher(into.high, later.high);
}

int64_t CBucketSeries::IndexOf(double seconds) const {
  const double offset = seconds - m_origin;
  return offset > 0.0 ? static_cast<int64_t>(std::floor(offset / m_width)) : 0;
}

void CBucketSeries::Add(double seconds, double value) {
  if (m_samples == 0) m_origin = seconds;
  ++m_samples;
  // Without a width the sample's number is the index, so that no two samples share a bucket.
  const int64_t index = m_width > 0.0 ? IndexOf(seconds) : static_cast<int64_t>(m_samples);
  if (!m_buckets.empty() && m_buckets.back().index == index) {
    Merge(m_buckets.back(), BucketOf(index, seconds, value));
    return;
  }
  m_buckets.push_back(BucketOf(index, seconds, value));
  if (m_buckets.size() > m_limit) Widen();
}

void CBucketSeries::Widen() {
  if (m_width > 0.0) {
    m_width *= 2.0;
    // Indexes 6 and 7 both become 3, the bucket of twice the width.
    for (SBucket& bucket : m_buckets) bucket.index /= 2;
  } else {
    // Half the bound, so that the run may double its length before the next widening.
    const double span = m_buckets.back().lastTime - m_origin;
    // With a limit of 2000 and 10 s so far, a bucket gets 10 / 1000 = 0.01 s. Equal times have a
    // span of 0, and then any positive width puts them into one bucket.
    m_width = span > 0.0 ? span / static_cast<double>(m_limit / 2) : 1.0;
    for (SBucket& bucket : m_buckets) bucket.index = IndexOf(bucket.firstTime);
  }
  // Merges in place: the write position kept does not pass i, so no bucket is overwritten before
  // it is read.
  std::size_t kept = 0;
  for (std::size_t i = 1; i < m_buckets.size(); ++i) {
    if (m_buckets[i].index == m_buckets[kept].index) {
      Merge(m_buckets[kept], m_buckets[i]);
    } else {
      m_buckets[++kept] = m_buckets[i];
    }
  }
  m_buckets.resize(kept + 1);
  // Times that floor into one index only after the division: widen until the bound holds.
  if (m_buckets.size() > m_limit) Widen();
}

void CBucketSeries::AppendPoints(std::vector<double>& times, std::vector<double>& values) const {
  for (const SBucket& bucket : m_buckets) {
    if (bucket.count <= 2) {
      times.push_back(bucket.firstTime);
      values.push_back(bucket.firstValue);
      if (bucket.count == 2) {
        times.push_back(bucket.lastTime);
        values.push_back(bucket.lastValue);
      }
      continue;
    }
    times.push_back(bucket.firstTime);
    values.push_back(bucket.low);
    times.push_back(bucket.lastTime);
    values.push_back(bucket.high);
  }
}
