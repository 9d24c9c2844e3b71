// CVarnexDemoPacketFile: a data-string channel (periodic-signal module, type 7). Its "dataString"
// parameter is the base64 text of 8-byte values laid end to end; they are decoded once, at load, into
// a buffer of 10000 values, and each sample delivers the next one, in order and cycling. Every
// acquisition begins again with the first value. A channel without values (no parameter, or fewer
// than 8 bytes decoded) delivers 8 zero bytes at every sample.
#pragma once

#include <cstdint>
#include <memory>

#include "Packets/VarnexDemoPacketNumber.h"

#define PARAMETER_DATA_STRING QOR_TEXT("dataString")

class CVarnexDemoPacketFile final : public CVarnexDemoPacketNumber {
 public:
  // The decoded values' buffer holds this many values (80000 bytes) whatever the text's length;
  // the text beyond is dropped.
  static constexpr uint32_t kValueCapacity = 10000;

  CVarnexDemoPacketFile() = default;
  ~CVarnexDemoPacketFile() override;

  // Reads "dataString" and decodes it. Without the parameter nothing changes; otherwise the values of
  // an earlier load are released and replaced. Returns 0.
  HRESULT LoadParameters(uint32_t reserved) override;
  // m_value = 8 zero bytes, back to the first value, then the period and start steps of the number
  // packet (E_FAIL for a rate that is not positive or too high).
  HRESULT BeginAcquisition(int64_t start) override;
  // m_value = the next value (8 zero bytes without values); returns 0.
  HRESULT Calculate() override;
  // The number packet's Process with this class's Calculate called directly.
  int64_t Process(int64_t now) override;

  uint32_t GetValueCount() const { return m_valueCount; }
  uint32_t GetValueIndex() const { return m_valueIndex; }

 private:
  // The decoded values, each as the 8 bytes that reach the host (byte 0 in the lowest bits on these
  // little-endian targets); null until a load has read the parameter.
  std::unique_ptr<uint64_t[]> m_values;
  // Whole 8-byte values decoded; a trailing part of fewer than 8 bytes is not used.
  uint32_t m_valueCount = 0;
  // The value that the next sample delivers; set by BeginAcquisition.
  uint32_t m_valueIndex = 0;
};
