// CArraySink: the samples of an acquisition as the rows of NumPy structured arrays, laid out as they
// arrive (CChannelArray), in one growing buffer per channel.
//
// Threads: OnChannels comes on the thread that starts the acquisition, before the first sample;
// OnSample on the core's writer thread; Take, from the Python thread, may run while samples arrive.
// The writer appends a row and publishes it with one release store; a channel's lock is taken only
// when the writer must make room (moving the rows not yet taken to the front, or growing the buffer)
// and when a reader takes rows, so a sample costs no lock. TakeAll, once the acquisition has ended,
// hands the whole buffer over without a copy.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "QorHost/ChannelArray.h"
#include "QorHost/SampleSink.h"

struct SFreeBytes {
  void operator()(uint8_t* bytes) const { std::free(bytes); }
};
using RowBytes = std::unique_ptr<uint8_t, SFreeBytes>;

// Rows taken from the sink: one block of whole rows, owned (allocated with malloc).
struct SRowBlock {
  RowBytes bytes;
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
  // The same once no sample arrives any more (the acquisition has ended): without a copy when no
  // Take came before.
  SRowBlock TakeAll(std::size_t channel);

 private:
  struct SChannelRows {
    explicit SChannelRows(const SChannelRow& channel) : layout(channel) {}
    CChannelArray layout;
    std::mutex mutex;
    RowBytes rows;                          // the writer grows it under the mutex
    std::size_t capacity = 0;               // rows
    std::atomic<std::size_t> published{0};  // rows written; moved under the mutex only
    std::size_t taken = 0;                  // rows at the front that Take handed out (under the mutex)
  };

  // The writer, with the channel's mutex held: room for at least one more row.
  static void MakeRoom(SChannelRows& rows);

  mutable std::mutex m_channelsMutex;
  std::vector<SChannelRow> m_channels;
  std::vector<std::unique_ptr<SChannelRows>> m_rows;
};
