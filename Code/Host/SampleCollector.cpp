#include "SampleCollector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "AcquisitionSummary.h"
#include "RtQorApi/TimerProgress.h"

static_assert(std::atomic<uint64_t>::is_always_lock_free, "the timer threads count without a lock");
static_assert(std::atomic<int64_t>::is_always_lock_free, "the timer threads count without a lock");

namespace {

// Samples a thread holds for the queue before the end of a tick hands them on (what a demo system's
// ticks deliver in about a simulated second).
constexpr std::size_t kBatchSamples = 1024;

// A timer thread's batch, for the collector whose serial it carries; stream: the thread's number
// among that collector's (1 on).
struct SBatch {
  uint64_t owner = 0;
  uint32_t stream = 0;
  std::vector<CSampleQueue::SBatchItem> items;
  std::vector<uint8_t> bytes;
};

thread_local SBatch t_batch;
std::atomic<uint64_t> g_nextSerial{1};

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
      m_ranges(new SDroppedRange[catalog.Channels().size()]),
      m_serial(g_nextSerial.fetch_add(1)) {
  if (m_waitWhenFull) CTimerProgress::SetTickEndHook(&CSampleCollector::OnTickEnd, this);
  const uint64_t none = BitsOf(std::numeric_limits<double>::quiet_NaN());
  for (std::size_t i = 0; i < catalog.Channels().size(); ++i) {
    m_dropped[i].store(0);
    m_ranges[i].first.store(std::numeric_limits<int64_t>::max());
    m_ranges[i].last.store(std::numeric_limits<int64_t>::min());
    m_ranges[i].minimum.store(none);
    m_ranges[i].maximum.store(none);
  }
}

CSampleCollector::~CSampleCollector() {
  if (m_waitWhenFull) CTimerProgress::SetTickEndHook(nullptr, nullptr);
}

BOOL QOR_CDECL CSampleCollector::OnTickEnd(void* context, BOOL waiting) {
  // Held until a batch is full: the ticks count as passed once their samples are queued.
  if (!waiting && t_batch.items.size() < kBatchSamples) return t_batch.items.empty() ? TRUE : FALSE;
  static_cast<CSampleCollector*>(context)->FlushThread();
  return TRUE;
}

bool CSampleCollector::Stage(uint32_t packetId, int64_t timeStamp, const void* value, std::size_t size) noexcept {
  SBatch& batch = t_batch;
  if (batch.owner != m_serial) {
    // Left by a collector that is gone (every tick's end empties the batch): not this run's.
    batch.items.clear();
    batch.bytes.clear();
    batch.owner = m_serial;
    batch.stream = m_nextStream.fetch_add(1);
  }
  try {
    const uint8_t* const bytes = static_cast<const uint8_t*>(value);
    batch.items.push_back({packetId, static_cast<uint32_t>(size), timeStamp, batch.bytes.size()});
    batch.bytes.insert(batch.bytes.end(), bytes, bytes + size);
  } catch (...) {
    if (batch.items.size() > 0 && batch.items.back().offset + size > batch.bytes.size()) batch.items.pop_back();
    return false;
  }
  return true;
}

void CSampleCollector::FlushThread() noexcept {
  SBatch& batch = t_batch;
  if (batch.owner != m_serial) return;
  const std::size_t count = batch.items.size();
  // A batch ends with a tick, which delivered all that was due by its reading: in time order within
  // each batch, the thread's samples are in time order from batch to batch too (one ordered stream).
  std::stable_sort(batch.items.begin(), batch.items.end(),
                   [](const CSampleQueue::SBatchItem& a, const CSampleQueue::SBatchItem& b) {
                     return a.timeStamp != b.timeStamp ? a.timeStamp < b.timeStamp : a.packetId < b.packetId;
                   });
  std::size_t done = 0;
  while (done < count) {
    const std::size_t queued =
        m_queue.TryPushBatch(batch.items.data() + done, count - done, batch.bytes.data(), batch.stream);
    if (queued > 0) {
      done += queued;
      continue;
    }
    // Full: the next sample waits for room, as Push waits.
    const CSampleQueue::SBatchItem& item = batch.items[done];
    if (!m_queue.Push(item.packetId, item.timeStamp, batch.bytes.data() + item.offset, item.size)) break;
    ++done;
  }
  // A closed queue (the writer is gone): the rest is not written.
  for (; done < count; ++done) {
    const CSampleQueue::SBatchItem& item = batch.items[done];
    Drop(m_catalog.IndexOf(item.packetId), item.timeStamp, batch.bytes.data() + item.offset);
  }
  batch.items.clear();
  batch.bytes.clear();
}

void CSampleCollector::Drop(std::size_t index, int64_t timeStamp, const uint8_t* value) {
  m_dropped[index].fetch_add(1, std::memory_order_relaxed);
  Record(index, timeStamp, value);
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
  // A tick's samples wait for the tick's end (or a full batch); others go at once.
  if (m_waitWhenFull && size <= m_queue.SlotBytes() && CTimerProgress::IsInsideTick() &&
      Stage(packetId, timeStamp, value, size)) {
    return;
  }
  const bool queued = m_waitWhenFull ? m_queue.Push(packetId, timeStamp, value, size)
                                    : m_queue.TryPush(packetId, timeStamp, value, size);
  if (queued) return;
  Drop(index, timeStamp, static_cast<const uint8_t*>(value));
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
