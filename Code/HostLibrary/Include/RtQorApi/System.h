// CSystem: a measurement system, the top of a driver's part of the tree.
#pragma once

#include "RtQorApi/Packet.h"

class QORAPI CSystem : public CQorNode {
 public:
  CSystem();
  ~CSystem() override;

  uint16_t GetType() const override;  // ET_NODE_KIND_SYSTEM
  const WCHAR* GetClassNameW() const override;

  // The packets below the system, module by module in child order: index 0 is the first packet of
  // the first module. GetPacket gives null for an index at or past GetPacketCount.
  uint16_t GetPacketCount() const;
  CPacket* GetPacket(uint16_t index) const;
};
