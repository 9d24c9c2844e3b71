// amplitude * sin(t / f): the angle is the sample's due time in seconds on the host's clock, taken as
// radians, so the wave's period is 2 pi seconds whatever the sample rate and its phase follows the
// host's absolute time, not the start of the acquisition.
#pragma once

#include "Packets/VarnexDemoPacketNumber.h"

class CVarnexDemoPacketSine final : public CVarnexDemoPacketNumber {
 public:
  CVarnexDemoPacketSine() = default;
  ~CVarnexDemoPacketSine() override;

  HRESULT LoadParameters(uint32_t reserved) override;
  // Keeps the host's tick frequency for Calculate, then the number packet's steps.
  HRESULT BeginAcquisition(int64_t start) override;
  HRESULT Calculate() override;
  // The number packet's Process with this class's Calculate called directly.
  int64_t Process(int64_t now) override;

  // Stores the peak value and writes it as the "amplitude" parameter.
  virtual HRESULT SetAmplitude(double amplitude);

  double GetAmplitude() const { return m_amplitude; }

 private:
  double m_amplitude = 1.0;
  // GetTimeStampFrequency() at the last BeginAcquisition: the host's clock does not change its
  // frequency during an acquisition, and reading it per sample is a call into the host library.
  // Calculate still divides by it (no reciprocal), so every value is the one the division gives.
  double m_tickFrequency = GetTimeStampFrequency();
};
