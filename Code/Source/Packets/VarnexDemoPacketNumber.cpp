#include "Packets/VarnexDemoPacketNumber.h"

#include <cstring>

CVarnexDemoPacketNumber::~CVarnexDemoPacketNumber() = default;

HRESULT CVarnexDemoPacketNumber::BeginAcquisition(int64_t start) {
  if (GetDataLength() > kValueSize) return E_FAIL;
  const HRESULT result = DerivePeriod(1.0);
  if (FAILED(result)) return result;
  m_nextTimeStamp = start;
  return S_OK;
}

int64_t CVarnexDemoPacketNumber::Process(int64_t now) {
  if (m_nextTimeStamp > now) return m_nextTimeStamp;
  Calculate();
  // The host reads the sample through the pointer while SetPacketValue may replace m_value on its own
  // thread, so it is handed m_sample, a copy taken with one 8-byte load: the value as it was at this
  // sample, in memory that only this thread writes. Byte order: both targets are little-endian, so
  // the copy holds byte 0 first.
  m_sample = GetValueBits();
  SendRecord(&m_sample);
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
  constexpr uint64_t kByte0 = 0xFF;
  uint64_t bits = m_value.load(std::memory_order_relaxed);
  // A failed exchange reloads bits with the value that a host write left, and tries again on it.
  while (!m_value.compare_exchange_weak(bits, (bits & ~kByte0) | byte, std::memory_order_relaxed)) {
  }
}
