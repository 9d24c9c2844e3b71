/*
 * Collects samples in one byte buffer per channel and hands the rows out as owned blocks.
 * OnChannels sets up the per-channel state, OnSample encodes each sample behind the published
 * rows, and Take copies out what lies between taken and published. These counters are in rows,
 * with taken <= published <= capacity. TakeAll gives away the buffer itself if nothing was taken
 * from it, and otherwise falls back to Take.
 */
#include "ArraySink.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Rows of a channel's first buffer; it doubles when full (large blocks grow without a copy, the C
// library remaps their pages).
constexpr std::size_t kFirstRows = 4096;

RowBytes Allocate(std::size_t bytes) {
  // malloc(0) may return null, which would look like a failed allocation; asking for at least one
  // byte prevents that for an empty block.
  auto* memory = static_cast<uint8_t*>(std::malloc(std::max<std::size_t>(bytes, 1)));
  if (memory == nullptr) throw std::bad_alloc();
  return RowBytes(memory);
}

}  // namespace

CArraySink::CArraySink() = default;

CArraySink::~CArraySink() = default;

void CArraySink::OnChannels(const std::vector<SChannelRow>& channels) {
  const std::lock_guard<std::mutex> lock(m_channelsMutex);
  m_channels = channels;
  m_rows.clear();
  for (const SChannelRow& channel : channels) m_rows.emplace_back(new SChannelRows(channel));
}

void CArraySink::MakeRoom(SChannelRows& rows) {
  const std::size_t rowBytes = rows.layout.RowBytes();
  std::size_t published = rows.published.load(std::memory_order_relaxed);
  if (rows.taken > 0) {
    // What a reader took is dropped: the rest moves to the front.
    std::memmove(rows.rows.get(), rows.rows.get() + rows.taken * rowBytes, (published - rows.taken) * rowBytes);
    published -= rows.taken;
    rows.published.store(published, std::memory_order_release);
    rows.taken = 0;
    // With 4096 rows full and 1000 taken, 3096 move to the front and the buffer need not grow;
    // with none taken it doubles to 8192.
    if (published < rows.capacity) return;
  }
  const std::size_t capacity = rows.capacity == 0 ? kFirstRows : rows.capacity * 2;
  auto* grown = static_cast<uint8_t*>(std::realloc(rows.rows.get(), capacity * rowBytes));
  if (grown == nullptr) throw std::bad_alloc();
  (void)rows.rows.release();
  // Had rows.rows still owned the old block, reset would free it although realloc has already
  // disposed of it.
  rows.rows.reset(grown);
  rows.capacity = capacity;
}

void CArraySink::OnSample(std::size_t channel, int64_t hostTicks, double seconds, const uint8_t* bytes,
                          std::size_t size) {
  if (channel >= m_rows.size()) return;
  SChannelRows& rows = *m_rows[channel];
  // A new channel has 0 published and 0 capacity, so its first sample allocates the buffer here.
  if (rows.published.load(std::memory_order_relaxed) == rows.capacity) {
    const std::lock_guard<std::mutex> lock(rows.mutex);
    MakeRoom(rows);
  }
  const std::size_t at = rows.published.load(std::memory_order_relaxed);
  rows.layout.Encode(hostTicks, seconds, bytes, size, rows.rows.get() + at * rows.layout.RowBytes());
  rows.published.store(at + 1, std::memory_order_release);
}

std::vector<SChannelRow> CArraySink::Channels() const {
  const std::lock_guard<std::mutex> lock(m_channelsMutex);
  return m_channels;
}

SRowBlock CArraySink::Take(std::size_t channel) {
  SRowBlock block;
  if (channel >= m_rows.size()) return block;
  SChannelRows& rows = *m_rows[channel];
  const std::size_t rowBytes = rows.layout.RowBytes();
  const std::lock_guard<std::mutex> lock(rows.mutex);
  // The rows published now; one published later stays for the next Take.
  const std::size_t published = rows.published.load(std::memory_order_acquire);
  block.size = (published - rows.taken) * rowBytes;
  block.bytes = Allocate(block.size);
  if (block.size > 0) std::memcpy(block.bytes.get(), rows.rows.get() + rows.taken * rowBytes, block.size);
  // Only the mark moves; MakeRoom reclaims the space when the buffer is next full.
  rows.taken = published;
  return block;
}

SRowBlock CArraySink::TakeAll(std::size_t channel) {
  if (channel >= m_rows.size()) return SRowBlock();
  SChannelRows& rows = *m_rows[channel];
  {
    const std::lock_guard<std::mutex> lock(rows.mutex);
    if (rows.taken == 0 && rows.rows) {
      SRowBlock block;
      block.size = rows.published.load(std::memory_order_acquire) * rows.layout.RowBytes();
      block.bytes = std::move(rows.rows);
      rows.capacity = 0;
      rows.published.store(0, std::memory_order_relaxed);
      return block;
    }
  }
  // The lock's scope has ended by now: Take locks the same mutex, which is not recursive.
  return Take(channel);
}
