// amplitude * sin(t / f): the angle is the sample's due time in seconds on the host's clock, taken as
// radians, so the wave's period is 2 pi seconds whatever the sample rate and its phase follows the
// host's absolute time, not the start of the acquisition.
#pragma once

#include "Packets/VarnexDemoPacketNumber.h"

class CVarnexDemoPacketSine : public CVarnexDemoPacketNumber {
 public:
  CVarnexDemoPacketSine() = default;
  ~CVarnexDemoPacketSine() override;

  HRESULT LoadParameters(uint32_t reserved) override;
  HRESULT BeginAcquisition(int64_t start) override;
  HRESULT Calculate() override;

  // Stores the peak value and writes it as the "amplitude" parameter.
  virtual HRESULT SetAmplitude(double amplitude);

  double GetAmplitude() const { return m_amplitude; }

 private:
  double m_amplitude = 1.0;
};
