/*
 * Produces a two-level signal by switching the packet's value between 0.0 and the amplitude.
 * BeginAcquisition puts the value and the counter back to the start of a low phase, and Calculate,
 * which Process runs, works from both. The setters write the same parameters that LoadParameters
 * reads.
 */
#include "Packets/VarnexDemoPacketRectangle.h"

#include "Packets/PacketParameters.h"
#include "Packets/PhaseCounter.h"

CVarnexDemoPacketRectangle::~CVarnexDemoPacketRectangle() = default;

HRESULT CVarnexDemoPacketRectangle::LoadParameters(uint32_t /*reserved*/) {
  PacketParameters::Read(*this, PARAMETER_AMPLITUDE, m_amplitude);
  PacketParameters::Read(*this, PARAMETER_TICK_COUNT_LOW, m_tickCountLow);
  PacketParameters::Read(*this, PARAMETER_TICK_COUNT_HIGH, m_tickCountHigh);
  return S_OK;
}

HRESULT CVarnexDemoPacketRectangle::BeginAcquisition(int64_t start) {
  // Calculate takes 0.0 for the low phase, so an acquisition that follows one stopped in a high
  // phase still starts low.
  SetValueDouble(0.0);
  m_tickCounter = 0;
  return CVarnexDemoPacketNumber::BeginAcquisition(start);
}

HRESULT CVarnexDemoPacketRectangle::Calculate() {
  // Taken before the value changes, because it picks both the length of the current phase and the
  // level that follows it.
  const bool low = GetValueAsDouble() == 0.0;
  if (CountSampleEndsPhase(m_tickCounter, low ? m_tickCountLow : m_tickCountHigh)) {
    SetValueDouble(low ? m_amplitude : 0.0);
  }
  return S_OK;
}

int64_t CVarnexDemoPacketRectangle::Process(int64_t now) { return ProcessFinal<CVarnexDemoPacketRectangle>(now); }

HRESULT CVarnexDemoPacketRectangle::SetAmplitude(double amplitude) {
  return PacketParameters::Write(*this, PARAMETER_AMPLITUDE, m_amplitude, amplitude);
}

HRESULT CVarnexDemoPacketRectangle::SetTickCountLow(uint16_t count) {
  return PacketParameters::Write(*this, PARAMETER_TICK_COUNT_LOW, m_tickCountLow, count);
}

HRESULT CVarnexDemoPacketRectangle::SetTickCountHigh(uint16_t count) {
  return PacketParameters::Write(*this, PARAMETER_TICK_COUNT_HIGH, m_tickCountHigh, count);
}
