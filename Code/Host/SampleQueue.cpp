/*
 * Passes samples through a ring of slots in which each slot's sequence number says who may touch
 * it next. TryPush claims a position by advancing m_pushPosition, fills the slot and publishes it;
 * TryPop copies it out and hands the slot to the producer one lap later. Push repeats TryPush,
 * sleeping between attempts, until the sample is in or the queue is closed.
 */
#include "SampleQueue.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Doubles from 1, so 5 gives 8. The constructor needs such a size because position & m_mask
// replaces a modulo.
std::size_t PowerOfTwoAtLeast(std::size_t value) {
  std::size_t power = 1;
  while (power < value) power <<= 1;
  return power;
}

}  // namespace

static_assert(std::atomic<std::size_t>::is_always_lock_free, "the queue relies on lock-free positions");

CSampleQueue::CSampleQueue(std::size_t capacity, std::size_t slotBytes)
    : m_mask(PowerOfTwoAtLeast(capacity < 2 ? 2 : capacity) - 1),
      m_slotBytes(slotBytes),
      m_cells(new SCell[m_mask + 1]),
      m_payload((m_mask + 1) * slotBytes) {
  // Slot i starts out free for position i, the state that TryPush looks for on the first lap.
  for (std::size_t i = 0; i <= m_mask; ++i) m_cells[i].sequence.store(i, std::memory_order_relaxed);
}

bool CSampleQueue::TryPush(uint32_t packetId, int64_t timeStamp, const void* bytes, std::size_t size) noexcept {
  if (size > m_slotBytes) return false;
  std::size_t position = m_pushPosition.load(std::memory_order_relaxed);
  SCell* cell = nullptr;
  for (;;) {
    cell = &m_cells[position & m_mask];
    // With 8 slots, position 8 looks at slot 0: sequence 8 means free (lag 0), 1 means the sample
    // of position 0 is still there (lag -7).
    const std::size_t sequence = cell->sequence.load(std::memory_order_acquire);
    // Signed, so that the comparison survives the positions' wrap-around.
    const std::ptrdiff_t lag = static_cast<std::ptrdiff_t>(sequence - position);
    if (lag == 0) {
      // A failed exchange loads the current position into position, so the loop simply tries again
      // with it.
      if (m_pushPosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) break;
    } else if (lag < 0) {
      return false;  // the slot still holds a sample from one lap ago: the ring is full
    } else {
      position = m_pushPosition.load(std::memory_order_relaxed);
    }
  }
  cell->packetId = packetId;
  cell->size = static_cast<uint32_t>(size);
  cell->timeStamp = timeStamp;
  std::memcpy(Payload(position), bytes, size);
  // Must stay last: this release store makes the fields and payload visible to TryPop's acquire
  // load.
  cell->sequence.store(position + 1, std::memory_order_release);
  return true;
}

bool CSampleQueue::Push(uint32_t packetId, int64_t timeStamp, const void* bytes, std::size_t size) noexcept {
  constexpr std::chrono::microseconds kPause(100);
  // Tested before the loop, since TryPush's false for an oversized sample would look like a full
  // ring and be retried.
  if (size > m_slotBytes) return false;
  for (;;) {
    if (TryPush(packetId, timeStamp, bytes, size)) return true;
    if (m_closed.load(std::memory_order_acquire)) return false;
    // Full: wait until half of the ring is free again (or the queue closes).
    const std::size_t full = m_pushPosition.load(std::memory_order_relaxed);
    while (full - m_popPosition.load(std::memory_order_relaxed) > Capacity() / 2 &&
           !m_closed.load(std::memory_order_acquire)) {
      std::this_thread::sleep_for(kPause);
    }
  }
}

bool CSampleQueue::TryPop(SSample& sample) {
  const std::size_t position = m_popPosition.load(std::memory_order_relaxed);
  SCell& cell = m_cells[position & m_mask];
  const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
  // A slot claimed but not yet published also ends here, and holds back later samples so that the
  // claimed order is kept.
  if (sequence != position + 1) return false;
  sample.packetId = cell.packetId;
  sample.timeStamp = cell.timeStamp;
  const uint8_t* payload = Payload(position);
  sample.bytes.assign(payload, payload + cell.size);
  // Free the slot for the producer one lap ahead.
  cell.sequence.store(position + m_mask + 1, std::memory_order_release);
  m_popPosition.store(position + 1, std::memory_order_relaxed);
  return true;
}
