#include "ArraySink.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes of one chunk: large enough that chunks are rarely added, small enough that an idle channel
// holds little.
constexpr std::size_t kChunkBytes = 256 * 1024;

}  // namespace

CArraySink::CArraySink() = default;

CArraySink::~CArraySink() = default;

CArraySink::SChannelRows::SChannelRows(const SChannelRow& channel)
    : layout(channel), chunkRows(std::max<std::size_t>(1, kChunkBytes / layout.RowBytes())) {
  chain.emplace_back(new SChunk(chunkRows * layout.RowBytes()));
  current = chain.back().get();
}

void CArraySink::OnChannels(const std::vector<SChannelRow>& channels) {
  const std::lock_guard<std::mutex> lock(m_channelsMutex);
  m_channels = channels;
  m_rows.clear();
  for (const SChannelRow& channel : channels) m_rows.emplace_back(new SChannelRows(channel));
}

void CArraySink::OnSample(std::size_t channel, int64_t hostTicks, double seconds, const uint8_t* bytes,
                          std::size_t size) {
  if (channel >= m_rows.size()) return;
  SChannelRows& rows = *m_rows[channel];
  std::size_t filled = rows.current->filled.load(std::memory_order_relaxed);
  if (filled == rows.chunkRows) {
    std::unique_ptr<SChunk> chunk(new SChunk(rows.chunkRows * rows.layout.RowBytes()));
    SChunk* next = chunk.get();
    {
      const std::lock_guard<std::mutex> lock(rows.chainMutex);
      rows.chain.push_back(std::move(chunk));
    }
    rows.current = next;
    filled = 0;
  }
  const std::size_t rowBytes = rows.layout.RowBytes();
  rows.layout.Encode(hostTicks, seconds, bytes, size, rows.current->rows.get() + filled * rowBytes);
  rows.current->filled.store(filled + 1, std::memory_order_release);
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
  const std::lock_guard<std::mutex> lock(rows.chainMutex);
  // Each chunk's rows as far as they are published now; a row published later stays for the next Take.
  std::vector<std::size_t> filled;
  std::size_t total = 0;
  for (std::size_t i = 0; i < rows.chain.size(); ++i) {
    filled.push_back(rows.chain[i]->filled.load(std::memory_order_acquire));
    total += filled.back() - (i == 0 ? rows.takenOfFirst : 0);
  }
  block.size = total * rowBytes;
  block.bytes.reset(new uint8_t[std::max<std::size_t>(block.size, 1)]);
  uint8_t* at = block.bytes.get();
  for (std::size_t i = 0; i < rows.chain.size(); ++i) {
    const std::size_t first = i == 0 ? rows.takenOfFirst : 0;
    std::memcpy(at, rows.chain[i]->rows.get() + first * rowBytes, (filled[i] - first) * rowBytes);
    at += (filled[i] - first) * rowBytes;
  }
  // Every chunk but the writer's is full and handed out now.
  rows.chain.erase(rows.chain.begin(), rows.chain.end() - 1);
  rows.takenOfFirst = filled.back();
  return block;
}
