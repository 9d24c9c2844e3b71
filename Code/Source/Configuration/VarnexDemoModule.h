// The plug-in's module classes. CVarnexDemoModule is the common base (never created itself); each
// concrete module's factory creates its packets from one table of type codes.
#pragma once

#include "Driver/HostContract.h"

class CVarnexDemoModule : public CQorModule {
 public:
  CVarnexDemoModule() = default;
  ~CVarnexDemoModule() override;
};
