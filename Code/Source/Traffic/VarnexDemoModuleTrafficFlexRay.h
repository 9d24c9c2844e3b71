// CVarnexDemoModuleTrafficFlexRay: the FlexRay traffic module. It has no parameters; every packet
// below it is a FlexRay traffic packet, whatever type code the configuration stores for it.
#pragma once

#include "Configuration/VarnexDemoModule.h"

class CVarnexDemoModuleTrafficFlexRay : public CVarnexDemoModule {
 public:
  // A CVarnexDemoPacketTrafficFlexRay for every code; null only when memory runs out.
  CQorNode* CreateChildNode(uint16_t nodeKind, uint16_t type) override;
};
