// The digital output: the demo hardware has nothing to drive, so the channel keeps the bytes the host
// last wrote (through SetPacketValue, accepted only with the output direction) and reports them with
// every sample; 8 zero bytes before the first write. The value survives from one acquisition to the next.
#pragma once

#include "Packets/VarnexDemoPacketNumber.h"

class CVarnexDemoPacketDigitalOut final : public CVarnexDemoPacketNumber {
 public:
  CVarnexDemoPacketDigitalOut() = default;
  ~CVarnexDemoPacketDigitalOut() override;

  // Leaves the written value as it is.
  HRESULT Calculate() override;
  // The number packet's Process with this class's Calculate called directly.
  int64_t Process(int64_t now) override;
};
