/*
 * Steps the packet's value along a rising or falling ramp and wraps it back to the start. The
 * value itself is the only running state: BeginAcquisition sets it, and Calculate, which Process
 * runs, derives each value from the one before.
 */
#include "Packets/VarnexDemoPacketSawtooth.h"

#include "Packets/PacketParameters.h"

CVarnexDemoPacketSawtooth::~CVarnexDemoPacketSawtooth() = default;

HRESULT CVarnexDemoPacketSawtooth::LoadParameters(uint32_t /*reserved*/) {
  PacketParameters::Read(*this, PARAMETER_START_VALUE, m_startValue);
  PacketParameters::Read(*this, PARAMETER_INCREMENT, m_increment);
  PacketParameters::Read(*this, PARAMETER_END_VALUE, m_endValue);
  // Needs the start and end values already read. Start 10, end 0 and a stored increment of 0.5
  // give -0.5 here.
  if (m_startValue > m_endValue) m_increment = -m_increment;
  return S_OK;
}

HRESULT CVarnexDemoPacketSawtooth::BeginAcquisition(int64_t start) {
  SetValueDouble(m_startValue);
  return CVarnexDemoPacketNumber::BeginAcquisition(start);
}

HRESULT CVarnexDemoPacketSawtooth::Calculate() {
  const double value = GetValueAsDouble() + m_increment;
  // The sign of the increment decides which side of the end counts as passed. A value equal to the
  // end is kept: from 0 by 0.5 to 1 the values run 0.5, 1, then 1.5 wraps to 0.
  const bool passedEnd = m_increment >= 0.0 ? value > m_endValue : value < m_endValue;
  SetValueDouble(passedEnd ? m_startValue : value);
  return S_OK;
}

int64_t CVarnexDemoPacketSawtooth::Process(int64_t now) { return ProcessFinal<CVarnexDemoPacketSawtooth>(now); }

HRESULT CVarnexDemoPacketSawtooth::SetStartValue(double value) {
  return PacketParameters::Write(*this, PARAMETER_START_VALUE, m_startValue, value);
}

HRESULT CVarnexDemoPacketSawtooth::SetIncrement(double value) {
  return PacketParameters::Write(*this, PARAMETER_INCREMENT, m_increment, value);
}

HRESULT CVarnexDemoPacketSawtooth::SetEndValue(double value) {
  return PacketParameters::Write(*this, PARAMETER_END_VALUE, m_endValue, value);
}
