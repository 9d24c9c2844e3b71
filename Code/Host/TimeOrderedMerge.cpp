#include "TimeOrderedMerge.h"

CTimeOrderedMerge::CTimeOrderedMerge(std::size_t lanes) : m_lanes(lanes) {}

bool CTimeOrderedMerge::Later(std::size_t a, std::size_t b) const {
  const SSample& first = m_lanes[a].items[m_lanes[a].head];
  const SSample& second = m_lanes[b].items[m_lanes[b].head];
  if (first.timeStamp != second.timeStamp) return first.timeStamp > second.timeStamp;
  if (first.packetId != second.packetId) return first.packetId > second.packetId;
  return a > b;
}

void CTimeOrderedMerge::Add(std::size_t index, const SSample& sample) {
  SLane& lane = m_lanes[index];
  const bool wasEmpty = lane.head == lane.tail;
  if (lane.tail == lane.items.size()) {
    if (lane.head > 0) {
      // Moves the held samples to the front; the taken slots' buffers go behind them for reuse.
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
  held.bytes.assign(sample.bytes.begin(), sample.bytes.end());
  ++m_held;
  if (wasEmpty) {
    m_heap.push_back(index);
    std::push_heap(m_heap.begin(), m_heap.end(), [this](std::size_t a, std::size_t b) { return Later(a, b); });
  }
}

void CTimeOrderedMerge::PopFirst() {
  const auto later = [this](std::size_t a, std::size_t b) { return Later(a, b); };
  const std::size_t index = m_heap.front();
  std::pop_heap(m_heap.begin(), m_heap.end(), later);
  m_heap.pop_back();
  SLane& lane = m_lanes[index];
  ++lane.head;
  --m_held;
  if (lane.head == lane.tail) {
    lane.head = lane.tail = 0;
    return;
  }
  m_heap.push_back(index);
  std::push_heap(m_heap.begin(), m_heap.end(), later);
}
