// CVarnexDemoConfiguration: the plug-in's configuration tree. Its factory creates the demo systems;
// Detect adds the default demo system.
#pragma once

#include "Driver/HostContract.h"

class VARNEXDEMO_API CVarnexDemoConfiguration : public CQorConfiguration {
 public:
  CVarnexDemoConfiguration();
  CVarnexDemoConfiguration(const CVarnexDemoConfiguration& other);
  CVarnexDemoConfiguration& operator=(const CVarnexDemoConfiguration& other);
  ~CVarnexDemoConfiguration() override;

  // SYSTEM_TYPE_DEMO gives a CVarnexDemoSystem; every other type code null. The node kind is not
  // looked at.
  CQorNode* CreateSystem(uint16_t nodeKind, uint16_t type) override;

  // Appends one complete default demo system; E_OUTOFMEMORY when the host library gives no node for
  // the system, a module or a channel (what was added before stays).
  HRESULT Detect();

  // Writes the no-value double of the plug-in's double channels: the bit pattern 0x7FFFFFFFFFFFFFFF.
  static void GetNoValueValue(double* value);
};
