// CArraySink: the samples of an acquisition as the rows of NumPy structured arrays, one growing
// buffer per channel in the layout of CChannelArray, handed to Python without a copy.
//
// Threads: OnChannels comes on the thread that starts the acquisition, before the first sample;
// OnSample on the core's writer thread; Take, from the Python thread, may run while samples arrive:
// one mutex guards the buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "QorHost/ChannelArray.h"
#include "QorHost/SampleSink.h"

class CArraySink : public ISampleSink {
 public:
  void OnChannels(const std::vector<SChannelRow>& channels) override;
  void OnSample(std::size_t channel, int64_t hostTicks, double seconds, const uint8_t* bytes,
                std::size_t size) override;

  // The channels, once OnChannels came; empty before.
  std::vector<SChannelRow> Channels() const;
  // The rows that arrived for the channel since the last Take, in their order; the sink keeps none.
  std::vector<uint8_t> Take(std::size_t channel);

 private:
  struct SBuffer {
    explicit SBuffer(const SChannelRow& channel) : layout(channel) {}
    CChannelArray layout;
    std::vector<uint8_t> rows;
  };

  mutable std::mutex m_mutex;
  std::vector<SChannelRow> m_channels;
  std::vector<SBuffer> m_buffers;
};
