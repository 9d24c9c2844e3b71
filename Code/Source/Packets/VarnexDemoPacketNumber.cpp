/*
 * Runs the sample cycle of a channel that holds one 64-bit value: a start checks the format and
 * derives the period, then a due call calculates and delivers. Host writes reach the same atomic
 * value through SetValue.
 */
#include "Packets/VarnexDemoPacketNumber.h"

CVarnexDemoPacketNumber::~CVarnexDemoPacketNumber() = default;

HRESULT CVarnexDemoPacketNumber::BeginAcquisition(int64_t start) {
  CacheIdentifier();
  m_hostMayWrite.store((GetDataDirection() & ET_DATA_DIRECTION_OUTPUT) != 0, std::memory_order_relaxed);
  if (GetDataLength() > kValueSize) return E_FAIL;
  const HRESULT result = DerivePeriod(1.0);
  if (FAILED(result)) return result;
  // Set last, so a refused rate leaves the earlier due time in place.
  m_nextTimeStamp = start;
  return S_OK;
}

int64_t CVarnexDemoPacketNumber::Process(int64_t now) {
  if (m_nextTimeStamp > now) return m_nextTimeStamp;
  Calculate();
  return DeliverValue();
}

HRESULT CVarnexDemoPacketNumber::SetValue(uint64_t value) {
  if ((GetDataDirection() & ET_DATA_DIRECTION_OUTPUT) == 0) return E_FAIL;
  SetValueBits(value);
  return S_OK;
}

void CVarnexDemoPacketNumber::ExchangeByte0(uint8_t byte) {
  // For example, bits 0x1122 with byte 0x01 become 0x1101.
  uint64_t bits = m_value.load(std::memory_order_relaxed);
  // A failed exchange reloads bits with the value that a host write left, and tries again on it.
  while (!m_value.compare_exchange_weak(bits, (bits & ~kByte0Mask) | byte, std::memory_order_relaxed)) {
  }
}
