// Packets made by their module's factory, outside any tree, driven sample by sample.
#pragma once

#include <memory>
#include <vector>

#include "Configuration/TypeCodes.h"
#include "Configuration/VarnexDemoModuleOutputs.h"
#include "Configuration/VarnexDemoModulePeriodic.h"
#include "Packets/VarnexDemoPacketNumber.h"
#include "PluginTestSupport.h"

template <class Packet>
std::unique_ptr<Packet> MakePacket(CQorNode& module, uint16_t type) {
  CQorNode* node = module.CreateChildNode(NODE_KIND_PACKET, type);
  EXPECT_NE(node, nullptr);
  return std::unique_ptr<Packet>(static_cast<Packet*>(node));
}

// With a tick frequency of 1000 per second and a rate of 1000, sample k is due at tick k.
class PacketTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    QorTest::SetTimeStampFrequency(1000.0);
  }

  template <class Packet>
  std::unique_ptr<Packet> Periodic(uint16_t type) {
    return MakePacket<Packet>(m_periodic, type);
  }
  template <class Packet>
  std::unique_ptr<Packet> Output(uint16_t type) {
    return MakePacket<Packet>(m_outputs, type);
  }

  // Begins the packet at tick 0 with one sample per tick and returns the values of the first count samples.
  std::vector<double> Samples(CVarnexDemoPacketNumber& packet, int count) {
    packet.SetSampleRate(1000.0, ET_RATE_UNIT_PER_SECOND);
    EXPECT_EQ(packet.BeginAcquisition(0), S_OK);
    return Continue(packet, count);
  }
  // The next count samples, one per tick after those already delivered.
  std::vector<double> Continue(CVarnexDemoPacketNumber& packet, int count) {
    Host().Clear();
    for (int k = 0; k < count; ++k) packet.Process(packet.GetNextTimeStamp());
    std::vector<double> values;
    for (const ReceivedRecord& record : Host().Records()) values.push_back(record.AsDouble());
    return values;
  }
  std::vector<uint64_t> SampleBits(CVarnexDemoPacketNumber& packet, int count) {
    Samples(packet, count);
    std::vector<uint64_t> bits;
    for (const ReceivedRecord& record : Host().Records()) {
      uint64_t value = 0;
      std::memcpy(&value, record.bytes.data(), sizeof value);
      bits.push_back(value);
    }
    return bits;
  }

  CVarnexDemoModulePeriodic m_periodic;
  CVarnexDemoModuleOutputs m_outputs;
};

inline void WriteDouble(CQorNode& node, const WCHAR* name, double value) {
  VARIANT v{};
  v.vt = VT_R8;
  v.dblVal = value;
  ASSERT_EQ(node.WriteParameter(name, &v), S_OK);
}

inline void WriteUInt16(CQorNode& node, const WCHAR* name, uint16_t value) {
  VARIANT v{};
  v.vt = VT_UI2;
  v.uiVal = value;
  ASSERT_EQ(node.WriteParameter(name, &v), S_OK);
}
