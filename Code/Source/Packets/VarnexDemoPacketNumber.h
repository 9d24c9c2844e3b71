// CVarnexDemoPacketNumber: a packet that delivers one 8-byte value per sample, computed by its class's
// Calculate. The value is written from two threads during an acquisition (Calculate in the timer's
// tick, SetValue from the host's SetPacketValue), so it is kept as one 64-bit atomic: a value written
// by the host is never seen half-written. The host is handed a copy of it for each sample (m_sample).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Packets/VarnexDemoPacket.h"

class CVarnexDemoPacketNumber : public CVarnexDemoPacket {
 public:
  CVarnexDemoPacketNumber() = default;
  ~CVarnexDemoPacketNumber() override;

  // Derives the period from the sample rate (E_FAIL for a rate that is not positive or too high),
  // then sets the due time to start. E_FAIL, nothing changed, for a data format of more than
  // kValueSize bytes: the host copies that many bytes of each sample from a pointer to the value.
  HRESULT BeginAcquisition(int64_t start) override;
  // When due: Calculate, deliver the value, advance the due time by one period. The final channel
  // classes override it with ProcessFinal, which is the same steps.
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
  double GetValueAsDouble() const {
    const uint64_t bits = GetValueBits();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

 protected:
  // The value helpers run once per sample, so they are inline.
  void SetValueBits(uint64_t bits) { m_value.store(bits, std::memory_order_relaxed); }
  void SetValueDouble(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    SetValueBits(bits);
  }
  // Replaces byte 0 and keeps bytes 1 to 7. While the host may write the value (a packet with the
  // output direction, whose SetValue accepts), in one atomic read-modify-write: a SetValue from the
  // host's thread is either replaced in its byte 0 only or comes after, never lost whole. Otherwise
  // no other thread writes the value, and a load and a store do the same without the locked
  // instruction (which costs a digital input, whose byte 0 changes with every phase, as much as the
  // rest of its sample).
  void SetValueByte0(uint8_t byte) {
    if (m_hostMayWrite.load(std::memory_order_relaxed)) {
      ExchangeByte0(byte);
      return;
    }
    m_value.store((m_value.load(std::memory_order_relaxed) & ~kByte0Mask) | byte, std::memory_order_relaxed);
  }

  // Process of a final channel class: the same due check, Calculate and delivery as Process, with
  // the class's own Calculate called directly (no virtual call, and inline where it is defined).
  template <class Final>
  int64_t ProcessFinal(int64_t now) {
    static_assert(std::is_final<Final>::value, "only a final class knows that its Calculate is the one called");
    if (m_nextTimeStamp > now) return m_nextTimeStamp;
    static_cast<Final*>(this)->Final::Calculate();
    return DeliverValue();
  }

 private:
  static constexpr uint64_t kByte0Mask = 0xFF;

  // SetValueByte0's atomic read-modify-write; out of line, so that the common way stays small enough
  // for a channel's Calculate to be inlined into its Process.
  void ExchangeByte0(uint8_t byte);
  // Hands the host a copy of the value and moves the due time on by one period; returns it.
  int64_t DeliverValue() {
    // The host reads the sample through the pointer while SetPacketValue may replace m_value on its
    // own thread, so it is handed m_sample, a copy taken with one 8-byte load: the value as it was at
    // this sample, in memory that only this thread writes. Byte order: both targets are
    // little-endian, so the copy holds byte 0 first.
    m_sample = GetValueBits();
    SendRecord(&m_sample);
    m_nextTimeStamp = AddTicks(m_nextTimeStamp, m_period);
    return m_nextTimeStamp;
  }

  static_assert(std::atomic<uint64_t>::is_always_lock_free, "the value must be replaced by one 8-byte store");
  // The sample as handed to the host: an IEEE-754 double for the computed channels, a level in byte 0
  // for the digital input, the host's raw bytes for the outputs.
  std::atomic<uint64_t> m_value{0};
  // Whether SetValue accepts the host's bytes: the packet's data direction has the output bit, as
  // it was at the last BeginAcquisition (the direction is configuration, which no step changes
  // while an acquisition runs). True until then, so that SetValueByte0 takes the safe way. Atomic
  // only because a host that breaks the call order may prepare while the ticks run.
  std::atomic<bool> m_hostMayWrite{true};
  // The value of the sample being handed to the host, copied from m_value by Process: written and read
  // on the timer's thread only, so the host never reads memory that SetValue writes.
  uint64_t m_sample = 0;
};
