/*
 * Each sample takes one path: its identifier gives a catalog index, the index gives the channel
 * and so the byte count, and a refused push is counted under that same index. The counters are the
 * only state written here, and they are atomic so that callbacks on several threads need no lock.
 */
#include "SampleCollector.h"

static_assert(std::atomic<uint64_t>::is_always_lock_free, "the timer threads count without a lock");

CSampleCollector::CSampleCollector(const CChannelCatalog& catalog, CSampleQueue& queue)
    : m_catalog(catalog), m_queue(queue), m_dropped(new std::atomic<uint64_t>[catalog.Channels().size()]) {
  // Before C++20 a new array of atomics holds indeterminate values, so each counter is set before
  // the first callback.
  for (std::size_t i = 0; i < catalog.Channels().size(); ++i) m_dropped[i].store(0);
}

void CSampleCollector::OnData(uint32_t packetId, int64_t timeStamp, const void* value) noexcept {
  const std::size_t index = m_catalog.IndexOf(packetId);
  if (index == CChannelCatalog::npos) {
    m_unknown.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  const SChannel& channel = m_catalog.Channels()[index];
  const std::size_t size = CChannelCatalog::SampleBytes(channel, static_cast<const uint8_t*>(value));
  if (!m_queue.TryPush(packetId, timeStamp, value, size)) m_dropped[index].fetch_add(1, std::memory_order_relaxed);
}

std::vector<uint64_t> CSampleCollector::Dropped() const {
  std::vector<uint64_t> dropped(m_catalog.Channels().size());
  for (std::size_t i = 0; i < dropped.size(); ++i) dropped[i] = m_dropped[i].load();
  return dropped;
}

uint64_t CSampleCollector::TotalDropped() const {
  uint64_t total = 0;
  for (const uint64_t count : Dropped()) total += count;
  return total;
}
