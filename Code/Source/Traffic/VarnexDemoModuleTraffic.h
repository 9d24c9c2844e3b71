// CVarnexDemoModuleTraffic: the CAN-family traffic module. It keeps the frame-kind switches stored
// with it in the configuration, and its factory creates the traffic packets.
#pragma once

#include "Configuration/VarnexDemoModule.h"
#include "Traffic/TrafficSwitches.h"

class CVarnexDemoModuleTraffic : public CVarnexDemoModule {
 public:
  // PACKET_TYPE_TRAFFIC gives a CVarnexDemoPacketTraffic; every other type code null. The node kind
  // is not looked at.
  CQorNode* CreateChildNode(uint16_t nodeKind, uint16_t type) override;
  // Reads the six boolean parameters "errorFrames" ... "transmitFrames": stored true turns a switch
  // on, any other stored boolean off; a parameter that cannot be read leaves its switch as it was.
  // Returns 0.
  HRESULT LoadParameters(uint32_t reserved) override;

  const TrafficSwitches& GetSwitches() const { return m_switches; }

 private:
  TrafficSwitches m_switches = kDefaultTrafficSwitches;
};
