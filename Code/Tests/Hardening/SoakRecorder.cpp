/*
 * Follows the samples that the driver hands to OnData and keeps running checks per channel. Begin
 * has to finish before the acquisition starts, since the channel list is read without a lock.
 * After that a sample goes from OnData through Find, a binary search by id, to Take, which updates
 * the counters.
 */
#include "SoakRecorder.h"

#include <algorithm>
#include <cstring>

CSoakRecorder& CSoakRecorder::Instance() {
  static CSoakRecorder recorder;
  return recorder;
}

void CSoakRecorder::Begin(std::vector<std::unique_ptr<SoakChannel>> channels, int64_t start, int64_t end) {
  std::sort(channels.begin(), channels.end(),
            [](const std::unique_ptr<SoakChannel>& a, const std::unique_ptr<SoakChannel>& b) { return a->id < b->id; });
  for (std::unique_ptr<SoakChannel>& channel : channels) channel->expectedNext = start;
  m_channels = std::move(channels);
  m_start = start;
  m_end = end;
}

int32_t QOR_CDECL CSoakRecorder::OnData(uint32_t packetId, int32_t, const int64_t* timeStamp, int32_t,
                                        const void* value) {
  CSoakRecorder& self = Instance();
  SoakChannel* channel = self.Find(packetId);
  if (channel == nullptr) {
    self.m_strays.fetch_add(1);
    return 0;
  }
  self.Take(*channel, *timeStamp, value);
  return 0;
}

bool CSoakRecorder::AllPastEnd() const {
  return std::all_of(m_channels.begin(), m_channels.end(),
                     [](const std::unique_ptr<SoakChannel>& channel) { return channel->pastEnd.load(); });
}

SoakChannel* CSoakRecorder::Find(uint32_t id) const {
  const auto at = std::lower_bound(m_channels.begin(), m_channels.end(), id,
                                   [](const std::unique_ptr<SoakChannel>& channel, uint32_t key) { return channel->id < key; });
  return at != m_channels.end() && (*at)->id == id ? at->get() : nullptr;
}

void CSoakRecorder::Take(SoakChannel& channel, int64_t timeStamp, const void* value) const {
  if (channel.traffic && (timeStamp - m_start) % channel.period != 0) return;
  // Strictly greater, so a sample due exactly at the end still counts: at 10 per second, 2 seconds
  // give 21.
  if (timeStamp > m_end) {
    channel.pastEnd.store(true);
    return;
  }
  // The expectation restarts from the sample that came, so one break counts once: with period 10,
  // the stamps 0, 10, 30, 40 give one gap, at 30.
  if (timeStamp != channel.expectedNext) ++channel.gaps;
  channel.expectedNext = timeStamp + channel.period;
  channel.last = timeStamp;
  ++channel.count;
  if (!channel.output) return;
  uint8_t bytes[8];
  std::memcpy(bytes, value, sizeof bytes);
  const bool whole = bytes[0] != 0 && std::all_of(bytes, bytes + 8, [&](uint8_t b) { return b == bytes[0]; });
  if (!whole) ++channel.mixedValues;
}
