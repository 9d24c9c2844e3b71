// A ramp from the start value by a fixed increment per sample, restarting at the start value when it
// passes the end value. The first sample of an acquisition is start + increment.
#pragma once

#include "Packets/VarnexDemoPacketNumber.h"

class CVarnexDemoPacketSawtooth final : public CVarnexDemoPacketNumber {
 public:
  CVarnexDemoPacketSawtooth() = default;
  ~CVarnexDemoPacketSawtooth() override;

  // Reads "startValue", "increment", "endValue"; a ramp whose start lies above its end falls, so the
  // increment's sign is flipped (the stored parameter keeps the value as read). Returns 0.
  HRESULT LoadParameters(uint32_t reserved) override;
  HRESULT BeginAcquisition(int64_t start) override;
  HRESULT Calculate() override;
  // The number packet's Process with this class's Calculate called directly.
  int64_t Process(int64_t now) override;

  // Store the setting and write it as the node parameter; no sign adjustment.
  HRESULT SetStartValue(double value);
  HRESULT SetIncrement(double value);
  HRESULT SetEndValue(double value);

  double GetStartValue() const { return m_startValue; }
  double GetIncrement() const { return m_increment; }
  double GetEndValue() const { return m_endValue; }

 private:
  double m_startValue = 0.0;
  // Added per sample; negative for a falling ramp.
  double m_increment = 0.01;
  double m_endValue = 0.0;
};
