#pragma once

#include "Configuration/VarnexDemoModule.h"

// The output module: channels that the host writes to.
class CVarnexDemoModuleOutputs : public CVarnexDemoModule {
 public:
  CQorNode* CreateChildNode(uint16_t nodeKind, uint16_t type) override;
};
