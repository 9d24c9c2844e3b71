#include "SampleQueue.h"

#include <algorithm>
#include <cstring>

namespace {

// Doubles from 1, so 5 gives 8. The constructor needs such a size because position & m_mask
// replaces a modulo.
std::size_t PowerOfTwoAtLeast(std::size_t value) {
  std::size_t power = 1;
  while (power < value) power <<= 1;
  return power;
}

// The consumer looks for a producer that waits for room every this many samples (and before it
// sleeps), so that the check's locked instruction is not paid per sample; in a smaller ring every
// half of it.
constexpr std::size_t kRoomCheckEvery = 256;

}  // namespace

static_assert(std::atomic<std::size_t>::is_always_lock_free, "the queue relies on lock-free positions");

CSampleQueue::CSampleQueue(std::size_t capacity, std::size_t slotBytes, std::size_t wakeFill)
    : m_mask(PowerOfTwoAtLeast(capacity < 2 ? 2 : capacity) - 1),
      m_slotBytes(slotBytes),
      m_wakeFill(wakeFill == 0 ? std::max<std::size_t>(1, (m_mask + 1) / 8) : std::min(wakeFill, m_mask + 1)),
      m_roomCheckEvery((m_mask + 1) / 2 < kRoomCheckEvery ? (m_mask + 1) / 2 : kRoomCheckEvery),
      m_cells(new SCell[m_mask + 1]),
      m_payload((m_mask + 1) * slotBytes) {
  for (std::size_t i = 0; i <= m_mask; ++i) m_cells[i].sequence.store(i, std::memory_order_relaxed);
}

std::size_t CSampleQueue::Queued() const {
  return m_pushPosition.load(std::memory_order_relaxed) - m_popPosition.load(std::memory_order_relaxed);
}

bool CSampleQueue::TryPush(uint32_t packetId, int64_t timeStamp, const void* bytes, std::size_t size) noexcept {
  if (size > m_slotBytes) return false;
  std::size_t position = m_pushPosition.load(std::memory_order_relaxed);
  SCell* cell = nullptr;
  for (;;) {
    cell = &m_cells[position & m_mask];
    const std::size_t sequence = cell->sequence.load(std::memory_order_acquire);
    // Signed, so that the comparison survives the positions' wrap-around.
    const std::ptrdiff_t lag = static_cast<std::ptrdiff_t>(sequence - position);
    if (lag == 0) {
      // Sequentially consistent (on x86 the locked instruction is that already): against the
      // consumer's announcement of its sleep, see WakeConsumerForBatch.
      if (m_pushPosition.compare_exchange_weak(position, position + 1, std::memory_order_seq_cst,
                                               std::memory_order_relaxed)) {
        break;
      }
    } else if (lag < 0) {
      return false;  // the slot still holds a sample from one lap ago: the ring is full
    } else {
      position = m_pushPosition.load(std::memory_order_relaxed);
    }
  }
  cell->packetId = packetId;
  cell->size = static_cast<uint32_t>(size);
  cell->timeStamp = timeStamp;
  cell->stream = 0;
  std::memcpy(Payload(position), bytes, size);
  cell->sequence.store(position + 1, std::memory_order_release);
  WakeConsumerForBatch(position);
  return true;
}

std::size_t CSampleQueue::TryPushBatch(const SBatchItem* items, std::size_t count, const uint8_t* bytes,
                                       uint32_t stream) noexcept {
  if (count == 0) return 0;
  std::size_t position = m_pushPosition.load(std::memory_order_relaxed);
  std::size_t claimed = 0;
  for (;;) {
    const std::size_t queued = position - m_popPosition.load(std::memory_order_acquire);
    claimed = std::min(count, queued < Capacity() ? Capacity() - queued : 0);
    if (claimed == 0) return 0;
    // The consumer frees the slots in order: the last slot of the claim free for this lap means every
    // slot before it is too.
    const std::size_t last = position + claimed - 1;
    const std::size_t sequence = m_cells[last & m_mask].sequence.load(std::memory_order_acquire);
    const std::ptrdiff_t lag = static_cast<std::ptrdiff_t>(sequence - last);
    if (lag == 0) {
      if (m_pushPosition.compare_exchange_weak(position, position + claimed, std::memory_order_seq_cst,
                                               std::memory_order_relaxed)) {
        break;
      }
    } else {
      position = m_pushPosition.load(std::memory_order_relaxed);
    }
  }
  for (std::size_t i = 0; i < claimed; ++i) {
    SCell& cell = m_cells[(position + i) & m_mask];
    cell.packetId = items[i].packetId;
    cell.size = items[i].size;
    cell.timeStamp = items[i].timeStamp;
    cell.stream = stream;
    std::memcpy(Payload(position + i), bytes + items[i].offset, items[i].size);
    cell.sequence.store(position + i + 1, std::memory_order_release);
  }
  WakeConsumerForBatch(position + claimed - 1);
  return claimed;
}

void CSampleQueue::WakeConsumerForBatch(std::size_t position) noexcept {
  // The claim of the slot and this load, and the consumer's store of its flag and its load of the
  // push position, are in one total order: either the consumer saw this sample before it slept, or
  // this load sees it asleep. An awake consumer costs one load of a line that it writes only when it
  // falls asleep or wakes, not the consumer's position, which it writes per sample.
  if (!m_consumerAsleep.load(std::memory_order_seq_cst)) return;
  if (position + 1 - m_popPosition.load(std::memory_order_relaxed) < m_wakeFill) return;
  // The consumer holds the lock only between its last look at the positions and its sleep.
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_workQueued.notify_one();
}

bool CSampleQueue::Push(uint32_t packetId, int64_t timeStamp, const void* bytes, std::size_t size) noexcept {
  if (size > m_slotBytes) return false;
  for (;;) {
    if (TryPush(packetId, timeStamp, bytes, size)) return true;
    if (m_closed.load(std::memory_order_acquire)) return false;
    // Full: wait until half of the ring is free again (or the queue closes).
    std::unique_lock<std::mutex> lock(m_mutex);
    m_producersWaiting.fetch_add(1, std::memory_order_seq_cst);
    // A full ring holds a batch: the consumer is awake or about to be.
    m_workQueued.notify_one();
    m_roomFreed.wait(lock, [this] {
      const std::size_t queued =
          m_pushPosition.load(std::memory_order_relaxed) - m_popPosition.load(std::memory_order_seq_cst);
      return queued <= Capacity() / 2 || m_closed.load(std::memory_order_acquire);
    });
    m_producersWaiting.fetch_sub(1, std::memory_order_relaxed);
  }
}

void CSampleQueue::Close() noexcept {
  m_closed.store(true, std::memory_order_release);
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_workQueued.notify_all();
  m_roomFreed.notify_all();
}

void CSampleQueue::Wake() noexcept {
  m_wakeRequested.store(true, std::memory_order_release);
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_workQueued.notify_all();
}

bool CSampleQueue::TryPop(SSample& sample) {
  const std::size_t position = m_popPosition.load(std::memory_order_relaxed);
  SCell& cell = m_cells[position & m_mask];
  const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
  if (sequence != position + 1) return false;
  sample.packetId = cell.packetId;
  sample.timeStamp = cell.timeStamp;
  sample.stream = cell.stream;
  const uint8_t* payload = Payload(position);
  sample.bytes.assign(payload, payload + cell.size);
  // Free the slot for the producer one lap ahead.
  cell.sequence.store(position + m_mask + 1, std::memory_order_release);
  m_popPosition.store(position + 1, std::memory_order_relaxed);
  if ((position + 1) % m_roomCheckEvery == 0) WakeProducerForRoom();
  return true;
}

void CSampleQueue::WakeProducerForRoom() {
  // A read-modify-write of the consumer's own position puts it in one total order with the waiting
  // producer's store of its flag and load of this position (see Push).
  m_popPosition.fetch_add(0, std::memory_order_seq_cst);
  if (m_producersWaiting.load(std::memory_order_seq_cst) == 0 || Queued() > Capacity() / 2) return;
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_roomFreed.notify_all();
}

void CSampleQueue::WaitForWork() {
  WakeProducerForRoom();
  std::unique_lock<std::mutex> lock(m_mutex);
  m_consumerAsleep.store(true, std::memory_order_seq_cst);
  m_workQueued.wait(lock, [this] {
    const std::size_t queued =
        m_pushPosition.load(std::memory_order_seq_cst) - m_popPosition.load(std::memory_order_relaxed);
    // A wake is used up by the wait that it ends (one that comes while the batch ends the wait ends
    // the next one).
    return queued >= m_wakeFill || m_wakeRequested.exchange(false, std::memory_order_acq_rel) ||
           m_closed.load(std::memory_order_acquire);
  });
  m_consumerAsleep.store(false, std::memory_order_relaxed);
}
