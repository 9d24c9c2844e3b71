// CSampleBacklog: the samples that the format writers have written but that not every output has
// handed on yet. They count in the summary, and go to the writers that keep everything for the end
// (the npz archive, the report), only once every output holds them, so that after a failed write
// the summary, the report and every file end at one sample.
//
// A ring of slots made once, each with room for the largest sample: taking a sample in allocates
// nothing. Used by the writer thread alone (the main thread after it has ended).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "SampleQueue.h"

class CSampleBacklog {
 public:
  struct SEntry {
    uint64_t sequence = 0;  // the sample's place in the run, from 1
    std::size_t channel = 0;  // index in the catalog
    SSample sample;
  };

  CSampleBacklog(std::size_t capacity, std::size_t sampleBytes);

  bool Full() const { return m_count == m_slots.size(); }
  bool Empty() const { return m_count == 0; }
  // Not when Full.
  void Push(uint64_t sequence, std::size_t channel, const SSample& sample);
  // The oldest entry; not when Empty.
  const SEntry& Front() const { return m_slots[m_head]; }
  void Pop();
  void Clear() { m_count = 0; }

 private:
  std::vector<SEntry> m_slots;
  std::size_t m_head = 0;
  std::size_t m_count = 0;
};
