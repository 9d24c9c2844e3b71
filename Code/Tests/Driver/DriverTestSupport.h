// Trees built the way detection builds them, for the driver's tests.
#pragma once

#include <initializer_list>

#include "Configuration/TypeCodes.h"
#include "Configuration/VarnexDemoSystem.h"
#include "Driver/EntryPoints.h"
#include "Packets/VarnexDemoPacketNumber.h"
#include "PluginTestSupport.h"

// One channel of a test system: its type in the periodic-signal or output module and its rate.
struct TestChannel {
  uint16_t moduleType;
  uint16_t packetType;
  double rate;
  bool active = true;
};

// Adds a demo system with one module per module type used, holding the channels in order.
inline CVarnexDemoSystem& AddTestSystem(std::initializer_list<TestChannel> channels) {
  auto* system = static_cast<CVarnexDemoSystem*>(g_configuration.AddSystem(NODE_KIND_SYSTEM, SYSTEM_TYPE_DEMO));
  EXPECT_NE(system, nullptr);
  CQorNode* modules[3] = {};
  for (const TestChannel& channel : channels) {
    CQorNode*& module = modules[channel.moduleType];
    if (module == nullptr) module = system->AddChildNode(NODE_KIND_MODULE, channel.moduleType);
    auto* packet = static_cast<CPacket*>(module->AddChildNode(NODE_KIND_PACKET, channel.packetType));
    EXPECT_NE(packet, nullptr);
    packet->SetSampleRate(channel.rate, ET_RATE_UNIT_PER_SECOND);
    packet->SetActive(channel.active ? TRUE : FALSE);
  }
  return *system;
}

inline CVarnexDemoPacket& PacketOf(const CVarnexDemoSystem& system, uint16_t index) {
  return *static_cast<CVarnexDemoPacket*>(system.GetPacket(index));
}

inline TestChannel Sawtooth(double rate, bool active = true) {
  return {MODULE_TYPE_PERIODIC, PACKET_TYPE_SAWTOOTH, rate, active};
}
inline TestChannel AnalogOut(double rate, bool active = true) {
  return {MODULE_TYPE_OUTPUTS, PACKET_TYPE_ANALOG_OUT, rate, active};
}
