/*
 * Turns each sample's due time into a scaled sine value, using the tick frequency that
 * BeginAcquisition caches beforehand.
 */
#include "Packets/VarnexDemoPacketSine.h"

#include "Packets/PacketParameters.h"
#include "VarnexDemo/Sine.h"

CVarnexDemoPacketSine::~CVarnexDemoPacketSine() = default;

HRESULT CVarnexDemoPacketSine::LoadParameters(uint32_t /*reserved*/) {
  PacketParameters::Read(*this, PARAMETER_AMPLITUDE, m_amplitude);
  return S_OK;
}

HRESULT CVarnexDemoPacketSine::BeginAcquisition(int64_t start) {
  // Runs before the base class can refuse the rate, so even a failed start zeroes the value.
  SetValueDouble(0.0);
  m_tickFrequency = GetTimeStampFrequency();
  return CVarnexDemoPacketNumber::BeginAcquisition(start);
}

HRESULT CVarnexDemoPacketSine::Calculate() {
  // At 1000 ticks per second, due time 500 gives 0.5 radians, about 0.479 times the amplitude.
  const double seconds = static_cast<double>(m_nextTimeStamp) / m_tickFrequency;
  SetValueDouble(Sine::Of(seconds) * m_amplitude);
  return S_OK;
}

int64_t CVarnexDemoPacketSine::Process(int64_t now) { return ProcessFinal<CVarnexDemoPacketSine>(now); }

HRESULT CVarnexDemoPacketSine::SetAmplitude(double amplitude) {
  return PacketParameters::Write(*this, PARAMETER_AMPLITUDE, m_amplitude, amplitude);
}
