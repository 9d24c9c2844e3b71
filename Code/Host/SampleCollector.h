// CSampleCollector: qorhost's data callback. On the plug-in's timer threads it copies each sample
// into the queue and counts, per channel, every sample that the queue could not take, with the
// range of times and values those samples held (the summary covers every delivered sample, written
// or not). Any number of timer threads call OnData at once; the rest is read once they have stopped.
// In simulated time (waitWhenFull) it waits for room instead, on the timer's thread, so nothing is
// lost; and what a timer's ticks deliver waits on that thread and goes to the queue in bulk, one
// claim for many samples, so that timers running side by side do not contend for the queue per
// sample: at the end of a tick once a batch is full, and as the timer is about to wait (the host
// library's tick-end hook, which such a collector registers while it exists; one per process). Each
// thread's samples go as one stream in time order (CSampleQueue::TryPushBatch).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "ChannelCatalog.h"
#include "ModuleDriver.h"
#include "RtQorApi/QorTypes.h"
#include "SampleQueue.h"

class CSampleCollector : public IDataSink {
 public:
  CSampleCollector(const CChannelCatalog& catalog, CSampleQueue& queue, bool waitWhenFull = false);
  ~CSampleCollector();
  CSampleCollector(const CSampleCollector&) = delete;
  CSampleCollector& operator=(const CSampleCollector&) = delete;

  void OnData(uint32_t packetId, int64_t timeStamp, const void* value) noexcept override;

  // What the samples of one channel that could not be queued held.
  struct SUnwritten {
    uint64_t count = 0;
    int64_t first = 0;  // host ticks; valid when count > 0
    int64_t last = 0;
    bool hasRange = false;  // number channels: minimum and maximum hold a value (NaN is left out)
    double minimum = 0.0;
    double maximum = 0.0;
  };

  // Read once the acquisition has stopped.
  std::vector<uint64_t> Dropped() const;
  SUnwritten UnwrittenOf(std::size_t channelIndex) const;
  uint64_t TotalDropped() const;
  // Any thread: the samples queued so far (the writer thread takes them in batches).
  uint64_t Queued() const { return m_queue.Accepted(); }
  // Samples of identifiers that the configuration does not hold: their size is unknown, so they
  // cannot be copied.
  uint64_t Unknown() const { return m_unknown.load(); }

 private:
  const CChannelCatalog& m_catalog;
  CSampleQueue& m_queue;
  const bool m_waitWhenFull;
  // Per channel: the first and last time stamp and the lowest and highest value (as the bits of a
  // double; NaN while none) of the samples that could not be queued.
  struct SDroppedRange {
    std::atomic<int64_t> first;
    std::atomic<int64_t> last;
    std::atomic<uint64_t> minimum;
    std::atomic<uint64_t> maximum;
  };
  void Record(std::size_t index, int64_t timeStamp, const uint8_t* value);
  // Counts a sample that could not be queued.
  void Drop(std::size_t index, int64_t timeStamp, const uint8_t* value);
  // The batch of this thread, held for the queue; false when it cannot be held (out of memory).
  bool Stage(uint32_t packetId, int64_t timeStamp, const void* value, std::size_t size) noexcept;
  // Queues this thread's batch, waiting for room as Push does.
  void FlushThread() noexcept;
  static BOOL QOR_CDECL OnTickEnd(void* context, BOOL waiting);

  std::unique_ptr<std::atomic<uint64_t>[]> m_dropped;
  std::unique_ptr<SDroppedRange[]> m_ranges;
  std::atomic<uint64_t> m_unknown{0};
  // Tells this collector's batches from another's on a thread that outlives it.
  const uint64_t m_serial;
  // The next timer thread's stream number.
  std::atomic<uint32_t> m_nextStream{1};
};
