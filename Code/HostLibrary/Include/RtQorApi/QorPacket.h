#pragma once

#include "RtQorApi/Packet.h"

class QORAPI CQorPacket : public CPacket {
 public:
  CQorPacket();
  ~CQorPacket() override;

  // Reads the channel's properties: sample rate, data format, direction, bus format, data length.
  HRESULT ReadPropertyList(const CStoredNode& stored) override;
  BOOL IsInQor() const override;
};
