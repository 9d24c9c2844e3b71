#include "Packets/VarnexDemoPacketNumber.h"

#include <cstring>

CVarnexDemoPacketNumber::~CVarnexDemoPacketNumber() = default;

HRESULT CVarnexDemoPacketNumber::BeginAcquisition(int64_t start) {
  const HRESULT result = DerivePeriod(1.0);
  if (FAILED(result)) return result;
  m_nextTimeStamp = start;
  return S_OK;
}

int64_t CVarnexDemoPacketNumber::Process(int64_t now) {
  if (m_nextTimeStamp > now) return m_nextTimeStamp;
  Calculate();
  // Byte order: both targets are little-endian, so the atomic's storage holds byte 0 first.
  SendRecord(&m_value);
  m_nextTimeStamp = AddTicks(m_nextTimeStamp, m_period);
  return m_nextTimeStamp;
}

HRESULT CVarnexDemoPacketNumber::SetValue(uint64_t value) {
  if ((GetDataDirection() & ET_DATA_DIRECTION_OUTPUT) == 0) return E_FAIL;
  SetValueBits(value);
  return S_OK;
}

double CVarnexDemoPacketNumber::GetValueAsDouble() const {
  const uint64_t bits = GetValueBits();
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void CVarnexDemoPacketNumber::SetValueDouble(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  SetValueBits(bits);
}

void CVarnexDemoPacketNumber::SetValueByte0(uint8_t byte) {
  SetValueBits((GetValueBits() & ~static_cast<uint64_t>(0xFF)) | byte);
}
