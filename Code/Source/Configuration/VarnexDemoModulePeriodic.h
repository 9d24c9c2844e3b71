#pragma once

#include "Configuration/VarnexDemoModule.h"

// The periodic-signal module: generated input channels and the data-fed channels.
class CVarnexDemoModulePeriodic : public CVarnexDemoModule {
 public:
  CQorNode* CreateChildNode(uint16_t nodeKind, uint16_t type) override;
};
