// A digital input: tickCountLow samples at level 0, then tickCountHigh samples at level 1, in byte 0
// of the value; bytes 1 to 7 are left as they are (zero unless the host wrote them).
#pragma once

#include "Packets/VarnexDemoPacketNumber.h"

// The high level of every digital channel of the plug-in.
constexpr uint8_t kDigitalLevelHigh = 1;
constexpr uint8_t kDigitalLevelLow = 0;

class CVarnexDemoPacketDio final : public CVarnexDemoPacketNumber {
 public:
  CVarnexDemoPacketDio() = default;
  ~CVarnexDemoPacketDio() override;

  HRESULT LoadParameters(uint32_t reserved) override;
  HRESULT BeginAcquisition(int64_t start) override;
  HRESULT Calculate() override;
  // The number packet's Process with this class's Calculate called directly.
  int64_t Process(int64_t now) override;

  HRESULT SetTickCountLow(uint16_t count);
  HRESULT SetTickCountHigh(uint16_t count);

  uint16_t GetTickCountLow() const { return m_tickCountLow; }
  uint16_t GetTickCountHigh() const { return m_tickCountHigh; }

 private:
  // Calculate's step, declared inline (defined in the source file, the only one that calls it) so
  // that the compiler inlines it into Process as it does the smaller Calculates of the other channels.
  inline void CountSample();

  uint16_t m_tickCountLow = 1;
  uint16_t m_tickCountHigh = 1;
  // Samples counted in the current phase; set by BeginAcquisition.
  uint16_t m_tickCounter = 0;
  // 0.0 in the low phase, 1.0 in the high phase; set by BeginAcquisition.
  double m_phase = 0.0;
};
