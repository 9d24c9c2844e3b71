/*
 * Flattens samples into parallel arrays and one shared byte buffer.
 */
#include "SampleRecording.h"

void CSampleRecording::Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) {
  if (m_stamps.empty()) m_start = time.StartTicks();
  m_channels.push_back(static_cast<uint32_t>(m_catalog.IndexOf(channel.id)));
  m_stamps.push_back(sample.timeStamp);
  m_bytes.insert(m_bytes.end(), sample.bytes.begin(), sample.bytes.end());
  // Must follow the insert: samples of 8 and 4 bytes give ends 8 and 12.
  m_ends.push_back(m_bytes.size());
}
