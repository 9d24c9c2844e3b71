// CVarnexDemoPacketNumber: a packet that delivers one 8-byte value per sample, computed by its class's
// Calculate. The value is written from two threads during an acquisition (Calculate in the timer's
// tick, SetValue from the host's SetPacketValue), so it is kept as one 64-bit atomic: a value written
// by the host is never seen half-written. The host is handed a copy of it for each sample (m_sample).
#pragma once

#include <atomic>
#include <cstdint>

#include "Packets/VarnexDemoPacket.h"

class CVarnexDemoPacketNumber : public CVarnexDemoPacket {
 public:
  CVarnexDemoPacketNumber() = default;
  ~CVarnexDemoPacketNumber() override;

  // Derives the period from the sample rate (E_FAIL for a rate that is not positive or too high),
  // then sets the due time to start. E_FAIL, nothing changed, for a data format of more than
  // kValueSize bytes: the host copies that many bytes of each sample from a pointer to the value.
  HRESULT BeginAcquisition(int64_t start) override;
  // When due: Calculate, deliver the value, advance the due time by one period.
  int64_t Process(int64_t now) override;
  // Stores the 8 bytes when the packet's data direction has the output bit; E_FAIL otherwise.
  HRESULT SetValue(uint64_t value) override;

  // Computes m_value for the sample due at m_nextTimeStamp; returns 0.
  virtual HRESULT Calculate() = 0;

  // Bytes of the value handed to the host with each sample: the largest data length a number
  // channel takes.
  static constexpr uint32_t kValueSize = 8;

  // The value's 8 bytes, byte 0 in the lowest 8 bits.
  uint64_t GetValueBits() const { return m_value.load(std::memory_order_relaxed); }
  double GetValueAsDouble() const;

 protected:
  void SetValueBits(uint64_t bits) { m_value.store(bits, std::memory_order_relaxed); }
  void SetValueDouble(double value);
  // Replaces byte 0 and keeps bytes 1 to 7, in one atomic read-modify-write: a SetValue from the
  // host's thread is either replaced in its byte 0 only or comes after, never lost whole.
  void SetValueByte0(uint8_t byte);

 private:
  static_assert(std::atomic<uint64_t>::is_always_lock_free, "the value must be replaced by one 8-byte store");
  // The sample as handed to the host: an IEEE-754 double for the computed channels, a level in byte 0
  // for the digital input, the host's raw bytes for the outputs.
  std::atomic<uint64_t> m_value{0};
  // The value of the sample being handed to the host, copied from m_value by Process: written and read
  // on the timer's thread only, so the host never reads memory that SetValue writes.
  uint64_t m_sample = 0;
};
