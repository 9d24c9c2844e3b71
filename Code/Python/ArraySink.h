// CArraySink: the samples of an acquisition as the rows of NumPy structured arrays, laid out as they
// arrive (CChannelArray), in a chain of fixed-size chunks per channel.
//
// Threads: OnChannels comes on the thread that starts the acquisition, before the first sample;
// OnSample on the core's writer thread; Take, from the Python thread, may run while samples arrive.
// The writer fills the last chunk of a channel and publishes each row with one release store; a
// channel's chain is locked only when the writer adds a chunk or a reader takes rows, so a sample
// costs no lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "QorHost/ChannelArray.h"
#include "QorHost/SampleSink.h"

// Rows taken from the sink: one block of whole rows, owned.
struct SRowBlock {
  std::unique_ptr<uint8_t[]> bytes;
  std::size_t size = 0;
};

class CArraySink : public ISampleSink {
 public:
  CArraySink();
  ~CArraySink();

  void OnChannels(const std::vector<SChannelRow>& channels) override;
  void OnSample(std::size_t channel, int64_t hostTicks, double seconds, const uint8_t* bytes,
                std::size_t size) override;

  // The channels, once OnChannels came; empty before.
  std::vector<SChannelRow> Channels() const;
  // The rows that arrived for the channel since the last Take, in their order; the sink keeps none.
  SRowBlock Take(std::size_t channel);

 private:
  struct SChunk {
    explicit SChunk(std::size_t bytes) : rows(new uint8_t[bytes]) {}
    std::unique_ptr<uint8_t[]> rows;
    std::atomic<std::size_t> filled{0};  // rows written; the writer's release store publishes them
  };
  struct SChannelRows {
    explicit SChannelRows(const SChannelRow& channel);
    CChannelArray layout;
    std::size_t chunkRows;
    std::mutex chainMutex;
    std::vector<std::unique_ptr<SChunk>> chain;  // the last one is the writer's
    SChunk* current = nullptr;                   // the writer's
    std::size_t takenOfFirst = 0;                // rows of chain.front() that Take handed out
  };

  mutable std::mutex m_channelsMutex;
  std::vector<SChannelRow> m_channels;
  std::vector<std::unique_ptr<SChannelRows>> m_rows;
};
