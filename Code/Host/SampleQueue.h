// CSampleQueue: carries samples from the plug-in's timer threads to qorhost's writer thread without
// ever making a timer thread wait. A bounded ring of fixed-size slots: any number of producers claim
// slots with one compare-and-swap each, one consumer takes them in the order they were claimed. A
// producer that finds the ring full gets false at once; it is the producer's part to count the loss.
// In simulated time the producer may wait instead (Push): the clock waits for the writer, no sample is
// lost. A Push that finds the ring full sleeps until the consumer has emptied half of it, so the two
// threads do not take turns slot by slot and the consumer never has to wake anyone; Close (any thread)
// ends every wait.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A sample as the consumer receives it: a copy, valid until the next TryPop into the same object.
struct SSample {
  uint32_t packetId = 0;
  int64_t timeStamp = 0;  // host ticks
  std::vector<uint8_t> bytes;
};

class CSampleQueue {
 public:
  // capacity: rounded up to a power of two; slotBytes: the largest sample that fits.
  CSampleQueue(std::size_t capacity, std::size_t slotBytes);
  CSampleQueue(const CSampleQueue&) = delete;
  CSampleQueue& operator=(const CSampleQueue&) = delete;

  // Any thread; never blocks, never allocates. False when the ring is full or the sample is larger
  // than a slot.
  bool TryPush(uint32_t packetId, int64_t timeStamp, const void* bytes, std::size_t size) noexcept;
  // Any thread; waits while the ring is full. False when the sample is larger than a slot or the
  // queue was closed (the consumer is gone).
  bool Push(uint32_t packetId, int64_t timeStamp, const void* bytes, std::size_t size) noexcept;
  void Close() noexcept { m_closed.store(true, std::memory_order_release); }
  // The consumer thread only. False when no sample is ready (a producer may still be filling the
  // slot it claimed; it will be ready shortly).
  bool TryPop(SSample& sample);

  std::size_t Capacity() const { return m_mask + 1; }
  // Any thread: the samples that producers have claimed slots for so far (queued or being queued).
  std::size_t Claimed() const noexcept { return m_pushPosition.load(std::memory_order_acquire); }
  std::size_t SlotBytes() const { return m_slotBytes; }

 private:
  // A slot's sequence tells whose turn it is: equal to a position p, the slot is free for the producer
  // of p; equal to p + 1, it holds that producer's sample for the consumer.
  struct SCell {
    std::atomic<std::size_t> sequence;
    uint32_t packetId;
    uint32_t size;
    int64_t timeStamp;
  };

  uint8_t* Payload(std::size_t position) { return m_payload.data() + (position & m_mask) * m_slotBytes; }

  const std::size_t m_mask;
  const std::size_t m_slotBytes;
  std::unique_ptr<SCell[]> m_cells;
  std::vector<uint8_t> m_payload;
  // Kept on cache lines of their own: the producers write the first, the consumer the second.
  alignas(64) std::atomic<std::size_t> m_pushPosition{0};
  // Written by the consumer only; read by a waiting Push to see how far the consumer has come.
  alignas(64) std::atomic<std::size_t> m_popPosition{0};
  std::atomic<bool> m_closed{false};
};
