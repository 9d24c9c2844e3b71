/*
 * Copies samples into a circular store and gives them back oldest first, tracking only the head
 * and the count.
 */
#include "SampleBacklog.h"

CSampleBacklog::CSampleBacklog(std::size_t capacity, std::size_t sampleBytes) : m_slots(capacity) {
  for (SEntry& slot : m_slots) slot.sample.bytes.reserve(sampleBytes);
}

void CSampleBacklog::Push(uint64_t sequence, std::size_t channel, const SSample& sample) {
  // With 4 slots, head 3 and count 2, the entry goes to slot (3 + 2) % 4 = 1.
  SEntry& slot = m_slots[(m_head + m_count) % m_slots.size()];
  slot.sequence = sequence;
  slot.channel = channel;
  slot.sample.packetId = sample.packetId;
  slot.sample.timeStamp = sample.timeStamp;
  slot.sample.bytes.assign(sample.bytes.begin(), sample.bytes.end());
  ++m_count;
}

void CSampleBacklog::Pop() {
  // The slot's bytes stay allocated for a later Push to reuse.
  m_head = (m_head + 1) % m_slots.size();
  --m_count;
}
