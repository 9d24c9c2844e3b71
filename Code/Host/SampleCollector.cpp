/*
 * Takes samples from the plug-in's timer threads and puts them into the queue, keeping account of
 * those the queue did not take. OnData looks up the channel, works out the sample's size and
 * pushes it; a refused sample is counted and Record widens the channel's range of lost times and
 * values. The counters and ranges are atomics indexed like the catalog's channels, so several
 * threads can update them without a lock. UnwrittenOf, Dropped and TotalDropped read them back.
 */
#include "SampleCollector.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "AcquisitionSummary.h"

static_assert(std::atomic<uint64_t>::is_always_lock_free, "the timer threads count without a lock");
static_assert(std::atomic<int64_t>::is_always_lock_free, "the timer threads count without a lock");

namespace {

uint64_t BitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

double ValueOfBits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Replaces the stored value while better(candidate, stored) holds; NaN stored means none yet.
template <typename Better>
void Improve(std::atomic<uint64_t>& stored, double candidate, Better better) {
  uint64_t bits = stored.load(std::memory_order_relaxed);
  while (std::isnan(ValueOfBits(bits)) || better(candidate, ValueOfBits(bits))) {
    // A failed exchange loads the current value into bits, so the loop compares again and ends
    // without storing once another thread has put in a value at least as good.
    if (stored.compare_exchange_weak(bits, BitsOf(candidate), std::memory_order_relaxed)) return;
  }
}

template <typename Better>
void Improve(std::atomic<int64_t>& stored, int64_t candidate, Better better) {
  int64_t current = stored.load(std::memory_order_relaxed);
  while (better(candidate, current)) {
    if (stored.compare_exchange_weak(current, candidate, std::memory_order_relaxed)) return;
  }
}

}  // namespace

CSampleCollector::CSampleCollector(const CChannelCatalog& catalog, CSampleQueue& queue, bool waitWhenFull)
    : m_catalog(catalog),
      m_queue(queue),
      m_waitWhenFull(waitWhenFull),
      m_dropped(new std::atomic<uint64_t>[catalog.Channels().size()]),
      m_ranges(new SDroppedRange[catalog.Channels().size()]) {
  // The starting values lose against the first real one: NaN counts as none yet, and the time
  // limits start at the opposite ends of the 64-bit range.
  const uint64_t none = BitsOf(std::numeric_limits<double>::quiet_NaN());
  for (std::size_t i = 0; i < catalog.Channels().size(); ++i) {
    m_dropped[i].store(0);
    m_ranges[i].first.store(std::numeric_limits<int64_t>::max());
    m_ranges[i].last.store(std::numeric_limits<int64_t>::min());
    m_ranges[i].minimum.store(none);
    m_ranges[i].maximum.store(none);
  }
}

void CSampleCollector::Record(std::size_t index, int64_t timeStamp, const uint8_t* value) {
  SDroppedRange& range = m_ranges[index];
  Improve(range.first, timeStamp, [](int64_t a, int64_t b) { return a < b; });
  Improve(range.last, timeStamp, [](int64_t a, int64_t b) { return a > b; });
  const SChannel& channel = m_catalog.Channels()[index];
  if (!channel.IsNumber()) return;
  const double number = CAcquisitionSummary::ValueOf(channel, value);
  // NaN marks an empty range, so a NaN sample must not enter it; it still counts as dropped and
  // widens the time range.
  if (std::isnan(number)) return;
  Improve(range.minimum, number, [](double a, double b) { return a < b; });
  Improve(range.maximum, number, [](double a, double b) { return a > b; });
}

// The fields are loaded one by one, so they are sure to match each other only once no more samples
// arrive.
CSampleCollector::SUnwritten CSampleCollector::UnwrittenOf(std::size_t channelIndex) const {
  SUnwritten unwritten;
  unwritten.count = m_dropped[channelIndex].load();
  if (unwritten.count == 0) return unwritten;
  const SDroppedRange& range = m_ranges[channelIndex];
  unwritten.first = range.first.load();
  unwritten.last = range.last.load();
  unwritten.minimum = ValueOfBits(range.minimum.load());
  unwritten.maximum = ValueOfBits(range.maximum.load());
  // Stays false for channels that are not numbers and for those whose dropped values were all NaN;
  // the times are valid even then.
  unwritten.hasRange = !std::isnan(unwritten.minimum);
  return unwritten;
}

void CSampleCollector::OnData(uint32_t packetId, int64_t timeStamp, const void* value) noexcept {
  const std::size_t index = m_catalog.IndexOf(packetId);
  if (index == CChannelCatalog::npos) {
    m_unknown.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  const SChannel& channel = m_catalog.Channels()[index];
  const std::size_t size = CChannelCatalog::SampleBytes(channel, static_cast<const uint8_t*>(value));
  // Push may wait for room, which suits simulated time, where the ticks run on the host's own
  // thread; TryPush is for timer threads, which must not block.
  const bool queued = m_waitWhenFull ? m_queue.Push(packetId, timeStamp, value, size)
                                    : m_queue.TryPush(packetId, timeStamp, value, size);
  if (queued) return;
  m_dropped[index].fetch_add(1, std::memory_order_relaxed);
  Record(index, timeStamp, static_cast<const uint8_t*>(value));
}

std::vector<uint64_t> CSampleCollector::Dropped() const {
  std::vector<uint64_t> dropped(m_catalog.Channels().size());
  for (std::size_t i = 0; i < dropped.size(); ++i) dropped[i] = m_dropped[i].load();
  return dropped;
}

// Covers known channels only; samples with an identifier that the catalog lacks are counted in
// m_unknown instead.
uint64_t CSampleCollector::TotalDropped() const {
  uint64_t total = 0;
  for (const uint64_t count : Dropped()) total += count;
  return total;
}
