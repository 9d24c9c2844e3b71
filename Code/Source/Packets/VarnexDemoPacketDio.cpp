/*
 * Generates a two-level signal by counting samples. The two phase lengths come from parameters, a
 * start puts level, phase and counter back to the low phase together, and each due sample then
 * advances the count before its value is delivered.
 */
#include "Packets/VarnexDemoPacketDio.h"

#include "Packets/PacketParameters.h"
#include "Packets/PhaseCounter.h"

CVarnexDemoPacketDio::~CVarnexDemoPacketDio() = default;

HRESULT CVarnexDemoPacketDio::LoadParameters(uint32_t /*reserved*/) {
  PacketParameters::Read(*this, PARAMETER_TICK_COUNT_LOW, m_tickCountLow);
  PacketParameters::Read(*this, PARAMETER_TICK_COUNT_HIGH, m_tickCountHigh);
  return S_OK;
}

HRESULT CVarnexDemoPacketDio::BeginAcquisition(int64_t start) {
  SetValueByte0(kDigitalLevelLow);
  m_phase = 0.0;
  m_tickCounter = 0;
  return CVarnexDemoPacketNumber::BeginAcquisition(start);
}

inline void CVarnexDemoPacketDio::CountSample() {
  const bool low = m_phase < 0.5;
  if (CountSampleEndsPhase(m_tickCounter, low ? m_tickCountLow : m_tickCountHigh)) {
    // Level and phase must flip together, because the phase picks the next count. This runs before
    // delivery, so the sample that ends a phase already carries the new level.
    SetValueByte0(low ? kDigitalLevelHigh : kDigitalLevelLow);
    m_phase = low ? 1.0 : 0.0;
  }
}

HRESULT CVarnexDemoPacketDio::Calculate() {
  CountSample();
  return S_OK;
}

int64_t CVarnexDemoPacketDio::Process(int64_t now) { return ProcessFinal<CVarnexDemoPacketDio>(now); }

HRESULT CVarnexDemoPacketDio::SetTickCountLow(uint16_t count) {
  return PacketParameters::Write(*this, PARAMETER_TICK_COUNT_LOW, m_tickCountLow, count);
}

HRESULT CVarnexDemoPacketDio::SetTickCountHigh(uint16_t count) {
  return PacketParameters::Write(*this, PARAMETER_TICK_COUNT_HIGH, m_tickCountHigh, count);
}
