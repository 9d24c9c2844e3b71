/*
 * Merges the samples of several lanes into one sequence. A lane holds its samples between head and
 * tail, and a binary heap has one entry per non-empty lane, keyed by that lane's first sample.
 * Take appends and PopFirst drops the heap's front, so each lane must be filled in order.
 */
#include "TimeOrderedMerge.h"

CTimeOrderedMerge::CTimeOrderedMerge(std::size_t lanes) : m_lanes(lanes) {}

void CTimeOrderedMerge::Take(std::size_t index, SSample& sample) {
  if (index >= m_lanes.size()) m_lanes.resize(index + 1);
  SLane& lane = m_lanes[index];
  const bool wasEmpty = lane.head == lane.tail;
  if (lane.tail == lane.items.size()) {
    if (lane.head > 0 && lane.head >= lane.items.size() / 2) {
      // Moves the held samples to the front; the taken slots' buffers go behind them for reuse. At
      // least half the slots come free, so a sample is moved once at the most per slot freed.
      std::rotate(lane.items.begin(), lane.items.begin() + static_cast<std::ptrdiff_t>(lane.head), lane.items.end());
      lane.tail -= lane.head;
      lane.head = 0;
    } else {
      lane.items.emplace_back();
    }
  }
  SSample& held = lane.items[lane.tail++];
  held.packetId = sample.packetId;
  held.timeStamp = sample.timeStamp;
  // The caller gets the slot's old buffer in exchange, so no payload is copied.
  held.bytes.swap(sample.bytes);
  ++m_held;
  // Otherwise the lane's first sample, and so its heap entry, is unchanged.
  if (wasEmpty) {
    m_heap.push_back({sample.timeStamp, sample.packetId, static_cast<uint32_t>(index)});
    SiftUp(m_heap.size() - 1);
  }
}

void CTimeOrderedMerge::PopFirst() {
  SLane& lane = m_lanes[m_heap.front().lane];
  ++lane.head;
  --m_held;
  if (lane.head < lane.tail) {
    const SSample& next = lane.items[lane.head];
    SiftDown({next.timeStamp, next.packetId, m_heap.front().lane});
    return;
  }
  // The emptied lane starts again at slot 0 and keeps its slots' buffers.
  lane.head = lane.tail = 0;
  const SHead last = m_heap.back();
  m_heap.pop_back();
  if (!m_heap.empty()) SiftDown(last);
}

// Overwrites the root: children that come before head move up until head fits.
void CTimeOrderedMerge::SiftDown(SHead head) {
  const std::size_t size = m_heap.size();
  std::size_t at = 0;
  for (;;) {
    std::size_t child = 2 * at + 1;
    if (child >= size) break;
    if (child + 1 < size && Before(m_heap[child + 1], m_heap[child])) ++child;
    if (!Before(m_heap[child], head)) break;
    m_heap[at] = m_heap[child];
    at = child;
  }
  m_heap[at] = head;
}

void CTimeOrderedMerge::SiftUp(std::size_t at) {
  const SHead head = m_heap[at];
  while (at > 0) {
    const std::size_t parent = (at - 1) / 2;
    if (!Before(head, m_heap[parent])) break;
    m_heap[at] = m_heap[parent];
    at = parent;
  }
  m_heap[at] = head;
}
