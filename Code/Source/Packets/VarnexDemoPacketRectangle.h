// A rectangle wave: tickCountLow samples at 0.0, then tickCountHigh samples at the amplitude. The phase
// is read from the value itself: 0.0 is the low phase, anything else (NaN included) the high one, so
// an amplitude of 0.0 never leaves the low phase.
#pragma once

#include "Packets/VarnexDemoPacketNumber.h"

class CVarnexDemoPacketRectangle final : public CVarnexDemoPacketNumber {
 public:
  CVarnexDemoPacketRectangle() = default;
  ~CVarnexDemoPacketRectangle() override;

  HRESULT LoadParameters(uint32_t reserved) override;
  HRESULT BeginAcquisition(int64_t start) override;
  HRESULT Calculate() override;
  // The number packet's Process with this class's Calculate called directly.
  int64_t Process(int64_t now) override;

  HRESULT SetAmplitude(double amplitude);
  HRESULT SetTickCountLow(uint16_t count);
  HRESULT SetTickCountHigh(uint16_t count);

  double GetAmplitude() const { return m_amplitude; }
  uint16_t GetTickCountLow() const { return m_tickCountLow; }
  uint16_t GetTickCountHigh() const { return m_tickCountHigh; }

 private:
  double m_amplitude = 1.0;
  uint16_t m_tickCountLow = 1;
  uint16_t m_tickCountHigh = 1;
  // Samples counted in the current phase; set by BeginAcquisition.
  uint16_t m_tickCounter = 0;
};
