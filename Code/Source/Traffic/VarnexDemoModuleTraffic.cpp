/*
 * Creates the traffic packets below a CAN-family module and loads the frame-kind switches from its
 * parameters. Both jobs are driven by tables: one maps type codes to node classes, the other
 * parameter names to switch fields. A packet copies the switches when its acquisition begins, so a
 * later load reaches it only at the next one.
 */
#include "Traffic/VarnexDemoModuleTraffic.h"

#include "Configuration/NodeFactory.h"
#include "Configuration/TypeCodes.h"
#include "Traffic/VarnexDemoPacketTraffic.h"

namespace {

constexpr NodeFactoryRow kTrafficPacketFactory[] = {
    {PACKET_TYPE_TRAFFIC, PACKET_TYPE_TRAFFIC, &CreateNodeOf<CVarnexDemoPacketTraffic>},
};

struct SwitchParameter {
  const WCHAR* name;
  int32_t TrafficSwitches::*field;
};

// Pairs each parameter name with a pointer to its member, so that one loop in LoadParameters
// serves all the switches.
constexpr SwitchParameter kSwitchParameters[] = {
    {QOR_TEXT("errorFrames"), &TrafficSwitches::errorFrames},
    {QOR_TEXT("remoteFrames"), &TrafficSwitches::remoteFrames},
    {QOR_TEXT("dataFrames"), &TrafficSwitches::dataFrames},
    {QOR_TEXT("statusFrames"), &TrafficSwitches::statusFrames},
    {QOR_TEXT("statisticFrames"), &TrafficSwitches::statisticFrames},
    {QOR_TEXT("transmitFrames"), &TrafficSwitches::transmitFrames},
};

}  // namespace

CQorNode* CVarnexDemoModuleTraffic::CreateChildNode(uint16_t /*nodeKind*/, uint16_t type) {
  return CreateNodeFromTable(kTrafficPacketFactory, type);
}

HRESULT CVarnexDemoModuleTraffic::LoadParameters(uint32_t /*reserved*/) {
  for (const SwitchParameter& parameter : kSwitchParameters) {
    VARIANT value{};
    value.vt = VT_BOOL;
    if (SUCCEEDED(ReadParameter(parameter.name, &value))) {
      // VARIANT_TRUE is -1, so the comparison turns it into the 1 that a switch holds.
      m_switches.*parameter.field = value.boolVal == VARIANT_TRUE ? 1 : 0;
    }
  }
  return S_OK;
}
