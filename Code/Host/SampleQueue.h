// CSampleQueue: carries samples from the plug-in's timer threads to qorhost's writer thread without
// ever making a timer thread wait for the writer. A bounded ring of fixed-size slots: any number of
// producers claim slots with one compare-and-swap each, one consumer takes them in the order they were
// claimed. A producer that finds the ring full gets false at once; it is the producer's part to count
// the loss.
//
// The consumer sleeps (WaitForWork) until a batch is queued: the producer whose sample fills the ring
// to the wake fill wakes it, and Wake and Close (any thread) end the wait at once. A producer looks at
// the consumer's lock only when the consumer sleeps and a batch is complete, so once per batch, never
// per sample; with a wake fill of 1 the consumer wakes as the ring goes from empty to non-empty.
// In simulated time the producer may wait instead (Push): the clock waits for the writer, no sample is
// lost. A Push that finds the ring full sleeps until the consumer has emptied half of it, so the two
// threads do not take turns slot by slot; Close ends every wait.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// A sample as the consumer receives it: a copy, valid until the next TryPop into the same object.
struct SSample {
  uint32_t packetId = 0;
  // The ordered stream the sample came in (see TryPushBatch); 0 for a sample pushed on its own.
  uint32_t stream = 0;
  int64_t timeStamp = 0;  // host ticks
  std::vector<uint8_t> bytes;
};

class CSampleQueue {
 public:
  // capacity: rounded up to a power of two; slotBytes: the largest sample that fits; wakeFill: the
  // samples queued that wake a sleeping consumer (1 to capacity; 0 stands for capacity / 8).
  CSampleQueue(std::size_t capacity, std::size_t slotBytes, std::size_t wakeFill = 0);
  CSampleQueue(const CSampleQueue&) = delete;
  CSampleQueue& operator=(const CSampleQueue&) = delete;

  // Any thread; never waits for the consumer, never allocates. False when the ring is full or the
  // sample is larger than a slot.
  bool TryPush(uint32_t packetId, int64_t timeStamp, const void* bytes, std::size_t size) noexcept;
  // One sample of a batch: its bytes at offset in the batch's block.
  struct SBatchItem {
    uint32_t packetId;
    uint32_t size;
    int64_t timeStamp;
    std::size_t offset;
  };
  // Any thread; never waits for the consumer, never allocates: queues as many of the batch's first
  // samples as the ring has room for, with one claim for all of them; how many (0 when full). Each
  // sample must fit a slot. stream (not 0) tags the samples for the consumer: a producer that keeps
  // its samples of one stream in time order lets the consumer merge whole streams.
  std::size_t TryPushBatch(const SBatchItem* items, std::size_t count, const uint8_t* bytes, uint32_t stream) noexcept;
  // Any thread; waits while the ring is full. False when the sample is larger than a slot or the
  // queue was closed (the consumer is gone).
  bool Push(uint32_t packetId, int64_t timeStamp, const void* bytes, std::size_t size) noexcept;
  // Any thread: ends every wait, for good.
  void Close() noexcept;
  // The consumer thread only. False when no sample is ready (a producer may still be filling the
  // slot it claimed; it will be ready shortly).
  bool TryPop(SSample& sample);
  // The consumer thread only: sleeps until the wake fill is queued, Wake or Close was called (also
  // before this call, since the last return).
  void WaitForWork();
  // Any thread: ends the consumer's present or next wait (the producers have ended, say).
  void Wake() noexcept;

  std::size_t Capacity() const { return m_mask + 1; }
  // Any thread: the samples that producers have claimed slots for so far (queued or being queued).
  std::size_t Claimed() const noexcept { return m_pushPosition.load(std::memory_order_acquire); }
  std::size_t SlotBytes() const { return m_slotBytes; }
  std::size_t WakeFill() const { return m_wakeFill; }
  // Any thread: the samples accepted so far.
  uint64_t Accepted() const { return m_pushPosition.load(std::memory_order_relaxed); }

 private:
  // A slot's sequence tells whose turn it is: equal to a position p, the slot is free for the producer
  // of p; equal to p + 1, it holds that producer's sample for the consumer.
  struct SCell {
    std::atomic<std::size_t> sequence;
    uint32_t packetId;
    uint32_t size;
    int64_t timeStamp;
    uint32_t stream;
  };

  uint8_t* Payload(std::size_t position) { return m_payload.data() + (position & m_mask) * m_slotBytes; }
  std::size_t Queued() const;
  // The producer's side after its sample (at position) is in: wakes a sleeping consumer once a batch
  // is queued.
  void WakeConsumerForBatch(std::size_t position) noexcept;
  // The consumer's side: wakes a producer that waits for room once half of the ring is free.
  void WakeProducerForRoom();

  const std::size_t m_mask;
  const std::size_t m_slotBytes;
  const std::size_t m_wakeFill;
  // At most half the ring: a producer waiting for half of it is seen before the consumer runs dry.
  const std::size_t m_roomCheckEvery;
  std::unique_ptr<SCell[]> m_cells;
  std::vector<uint8_t> m_payload;
  // Kept on cache lines of their own: the producers write the first, the consumer the second.
  alignas(64) std::atomic<std::size_t> m_pushPosition{0};
  // Written by the consumer only; read by the producers to see how far the consumer has come.
  alignas(64) std::atomic<std::size_t> m_popPosition{0};
  // The sleep and the wake-ups of both sides. A side announces its sleep in its flag, then looks at
  // the positions once more; the other side changes a position, then looks at the flag (in one total
  // order, or with a full fence between): one of the two sees the other, so no wake-up is lost.
  alignas(64) std::mutex m_mutex;
  std::condition_variable m_workQueued;
  std::condition_variable m_roomFreed;
  std::atomic<bool> m_consumerAsleep{false};
  std::atomic<int> m_producersWaiting{0};
  std::atomic<bool> m_wakeRequested{false};
  std::atomic<bool> m_closed{false};
};
