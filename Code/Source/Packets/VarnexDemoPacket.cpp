/*
 * Keeps the due time the channels share: a start time is stored, then moved on by a period derived
 * from the sample rate.
 */
#include "Packets/VarnexDemoPacket.h"

CVarnexDemoPacket::~CVarnexDemoPacket() = default;

HRESULT CVarnexDemoPacket::BeginAcquisition(int64_t start) {
  CacheIdentifier();
  m_nextTimeStamp = start;
  return S_OK;
}

int64_t CVarnexDemoPacket::Process(int64_t /*now*/) {
  m_nextTimeStamp = AddTicks(m_nextTimeStamp, m_period);
  return m_nextTimeStamp;
}

HRESULT CVarnexDemoPacket::SetValue(uint64_t /*value*/) { return E_FAIL; }

HRESULT CVarnexDemoPacket::DerivePeriod(double samplesPerPeriod) {
  const double rate = GetSampleRate();
  if (!(rate > 0.0)) return E_FAIL;
  const double ticksPerSample = GetTimeStampFrequency() / rate;
  const double ticks = ticksPerSample * samplesPerPeriod;
  // 2^63 is the first value that no longer fits a signed 64-bit count.
  constexpr double kFirstOutOfRange = 9223372036854775808.0;
  // Negated comparisons refuse a NaN as well, and the cast below is defined only inside this
  // range. At 10000000 ticks per second, a rate of 3 with one sample per period gives 3333333.
  if (!(ticks >= 1.0) || !(ticks < kFirstOutOfRange)) return E_FAIL;
  m_period = static_cast<int64_t>(ticks);
  return S_OK;
}
