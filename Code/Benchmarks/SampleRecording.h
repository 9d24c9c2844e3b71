// CSampleRecording: the samples of a run, compact, in the order the writer thread handed them over:
// what the lean writers format again. Filled by the writer thread, read once the run has ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "SampleWriter.h"

class CSampleRecording : public ISampleWriter {
 public:
  // catalog: the run's; it must outlive the recording.
  explicit CSampleRecording(const CChannelCatalog& catalog) : m_catalog(catalog) {}
  void Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) override;

  std::size_t Count() const { return m_stamps.size(); }
  int64_t StartTicks() const { return m_start; }
  const CChannelCatalog& Catalog() const { return m_catalog; }
  std::size_t ChannelOf(std::size_t sample) const { return m_channels[sample]; }
  int64_t StampOf(std::size_t sample) const { return m_stamps[sample]; }
  const uint8_t* BytesOf(std::size_t sample) const { return m_bytes.data() + (sample == 0 ? 0 : m_ends[sample - 1]); }
  std::size_t SizeOf(std::size_t sample) const { return m_ends[sample] - (sample == 0 ? 0 : m_ends[sample - 1]); }

 private:
  const CChannelCatalog& m_catalog;
  int64_t m_start = 0;
  std::vector<uint32_t> m_channels;
  std::vector<int64_t> m_stamps;
  std::vector<std::size_t> m_ends;
  std::vector<uint8_t> m_bytes;
};
