#include "StreamHandOn.h"

#include <chrono>
#include <cmath>

CStreamHandOn::CStreamHandOn(ClockReading now, double ticksPerSecond)
    : m_now(now), m_intervalTicks(static_cast<int64_t>(std::llround(kIntervalSeconds * ticksPerSecond))) {}

void CStreamHandOn::Follow(ISampleWriter& writer, std::ostream& stream) { m_followed.push_back({&writer, &stream}); }

void CStreamHandOn::AfterSample() {
  if (m_followed.empty()) return;
  m_pending = true;
  const int64_t now = m_now();
  // The interval counts from the first sample, not from the setup before InitHardware.
  if (!m_started) {
    m_started = true;
    m_lastHandOn = now;
    return;
  }
  if (now - m_lastHandOn >= m_intervalTicks) HandOn();
}

void CStreamHandOn::BeforeSleep() {
  if (m_pending) HandOn();
}

void CStreamHandOn::HandOn() {
  // The writers hold whole rows and blocks only; the stream's buffer then goes to the system. A
  // failure leaves the stream bad, which the writer thread sees as a failed write.
  for (const SFollowed& followed : m_followed) {
    followed.writer->Flush();
    followed.stream->flush();
  }
  m_pending = false;
  m_lastHandOn = m_now();
  ++m_handOns;
}

int64_t CStreamHandOn::SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
