/*
 * A channel with its own IsInQor answer and property reading; its format accessors stay CPacket's.
 */
#pragma once

#include "RtQorApi/Packet.h"

class QORAPI CQorPacket : public CPacket {
 public:
  CQorPacket();
  ~CQorPacket() override;

  // As CPacket's.
  HRESULT ReadPropertyList(const CStoredNode& stored) override;
  BOOL IsInQor() const override;
};
