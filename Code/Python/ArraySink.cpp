#include "ArraySink.h"

void CArraySink::OnChannels(const std::vector<SChannelRow>& channels) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_channels = channels;
  m_buffers.clear();
  for (const SChannelRow& channel : channels) m_buffers.emplace_back(channel);
}

void CArraySink::OnSample(std::size_t channel, int64_t hostTicks, double seconds, const uint8_t* bytes,
                          std::size_t size) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (channel >= m_buffers.size()) return;
  SBuffer& buffer = m_buffers[channel];
  const std::size_t at = buffer.rows.size();
  buffer.rows.resize(at + buffer.layout.RowBytes());
  buffer.layout.Encode(hostTicks, seconds, bytes, size, buffer.rows.data() + at);
}

std::vector<SChannelRow> CArraySink::Channels() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_channels;
}

std::vector<uint8_t> CArraySink::Take(std::size_t channel) {
  std::vector<uint8_t> rows;
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (channel < m_buffers.size()) rows.swap(m_buffers[channel].rows);
  return rows;
}
