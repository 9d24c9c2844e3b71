// CTimeOrderedMerge: puts what the timers' threads deliver into one time order before any output
// sees it. Each timer's thread delivers a channel's samples in time order, but the threads run side by
// side, and within a tick a system delivers channel after channel: the samples meet in the queue in
// whatever order they came. The merge holds every sample it is given, in lanes that are each in time
// order (a channel's samples, or a timer thread's stream that its producer put in order), until the
// caller says that none stamped at or before a bound can still come (Release), then hands them on by
// time stamp, then channel identifier, then the order they were added: the same samples give the same
// order however the threads interleaved.
//
// A lane keeps the order of its samples as added: a sample stamped before what went out already goes
// out with the next Release, or after the samples before it in its lane: late, never lost.
//
// Concurrency: one thread (the writer thread). Memory: the samples held, in slots that are reused; a
// sample costs two comparisons per level of a heap of the lanes that hold any.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "SampleQueue.h"

class CTimeOrderedMerge {
 public:
  // lanes: the lanes to make at first.
  explicit CTimeOrderedMerge(std::size_t lanes);

  // sample is held in lane (more lanes are made as needed); sample is left with a spare slot's
  // buffer, whose capacity the caller's next sample may reuse.
  void Take(std::size_t lane, SSample& sample);

  // Hands every held sample stamped at or before bound to deliver(const SSample&, lane), in order;
  // how many it handed.
  template <typename Deliver>
  std::size_t Release(int64_t bound, Deliver&& deliver) {
    std::size_t released = 0;
    while (!m_heap.empty() && m_heap.front().timeStamp <= bound) {
      const std::size_t index = m_heap.front().lane;
      SLane& lane = m_lanes[index];
      deliver(static_cast<const SSample&>(lane.items[lane.head]), index);
      ++released;
      PopFirst();
    }
    return released;
  }
  template <typename Deliver>
  std::size_t ReleaseAll(Deliver&& deliver) {
    return Release(INT64_MAX, deliver);
  }

  std::size_t Held() const { return m_held; }

 private:
  // A channel's samples in the order added: items[head, tail). The slots keep their bytes' capacity.
  struct SLane {
    std::vector<SSample> items;
    std::size_t head = 0;
    std::size_t tail = 0;
  };
  // A lane in the heap, with its first sample's key.
  struct SHead {
    int64_t timeStamp;
    uint32_t packetId;
    uint32_t lane;
  };
  // The heap's order: the head to go first is on top (ties of time and identifier: the lower lane).
  static bool Before(const SHead& a, const SHead& b) {
    if (a.timeStamp != b.timeStamp) return a.timeStamp < b.timeStamp;
    if (a.packetId != b.packetId) return a.packetId < b.packetId;
    return a.lane < b.lane;
  }
  // Takes the first sample of the top lane; its next one (or the last head, when the lane is empty)
  // moves down from the top to its place.
  void PopFirst();
  void SiftDown(SHead head);
  void SiftUp(std::size_t at);

  std::vector<SLane> m_lanes;
  std::vector<SHead> m_heap;  // a binary min-heap
  std::size_t m_held = 0;
};
