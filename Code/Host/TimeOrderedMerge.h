// CTimeOrderedMerge: puts what the timers' threads deliver into one time order before any output
// sees it. Each timer's thread delivers a channel's samples in time order, but the threads run side by
// side, and within a tick a system delivers channel after channel: the samples meet in the queue in
// whatever order they came. The merge holds every sample it is given, in a lane per channel, until the
// caller says that none stamped at or before a bound can still come (Release), then hands them on by
// time stamp, then channel identifier, then the order they were added: the same samples give the same
// order however the threads interleaved.
//
// A lane keeps the order of its channel's samples as added; a sample added after its time was released
// already (stamped at or before an earlier bound) goes out with the next Release: late, never lost.
//
// Concurrency: one thread (the writer thread). Memory: the samples held, in slots that are reused; a
// sample costs one comparison per level of a heap of the lanes that hold any.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "SampleQueue.h"

class CTimeOrderedMerge {
 public:
  // lanes: one per channel index that Add is given.
  explicit CTimeOrderedMerge(std::size_t lanes);

  // A copy of sample is held in lane (below the lanes given).
  void Add(std::size_t lane, const SSample& sample);

  // Hands every held sample stamped at or before bound to deliver(const SSample&), in order; how
  // many it handed.
  template <typename Deliver>
  std::size_t Release(int64_t bound, Deliver&& deliver) {
    std::size_t released = 0;
    while (!m_heap.empty()) {
      SLane& lane = m_lanes[m_heap.front()];
      const SSample& first = lane.items[lane.head];
      if (first.timeStamp > bound) break;
      deliver(first);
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
  // The heap's order over the lanes that hold samples: the lane whose first sample goes first on top.
  bool Later(std::size_t a, std::size_t b) const;
  // Takes the first sample of the top lane, which moves down the heap (or leaves it when empty).
  void PopFirst();

  std::vector<SLane> m_lanes;
  std::vector<std::size_t> m_heap;
  std::size_t m_held = 0;
};
