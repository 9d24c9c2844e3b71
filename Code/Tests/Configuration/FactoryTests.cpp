#include <cstring>
#include <memory>
#include <typeinfo>

#include "Configuration/TypeCodes.h"
#include "Configuration/VarnexDemoModuleOutputs.h"
#include "Configuration/VarnexDemoModulePeriodic.h"
#include "Configuration/VarnexDemoSystem.h"
#include "Packets/VarnexDemoPacketAnalogOut.h"
#include "Packets/VarnexDemoPacketDigitalOut.h"
#include "Packets/VarnexDemoPacketDio.h"
#include "Packets/VarnexDemoPacketRectangle.h"
#include "Packets/VarnexDemoPacketSawtooth.h"
#include "Packets/VarnexDemoPacketSine.h"
#include "PluginTestSupport.h"

namespace {

using FactoryTest = PluginTest;

// What a factory makes of a type code: the class's name, or null.
template <class Factory>
const char* ClassMadeFor(Factory make, uint16_t nodeKind, uint16_t type) {
  std::unique_ptr<CQorNode> node(make(nodeKind, type));
  return node ? typeid(*node).name() : nullptr;
}

struct FactoryCase {
  uint16_t type;
  const char* madeClass;  // null: the factory makes nothing
};

template <class Factory>
void ExpectFactory(Factory make, std::initializer_list<FactoryCase> cases) {
  for (const FactoryCase& c : cases) {
    for (uint16_t kind : {uint16_t{0}, NODE_KIND_SYSTEM, NODE_KIND_MODULE, NODE_KIND_PACKET}) {
      const char* made = ClassMadeFor(make, kind, c.type);
      if (c.madeClass == nullptr) {
        EXPECT_EQ(made, nullptr) << "type " << c.type << " kind " << kind;
      } else {
        ASSERT_NE(made, nullptr) << "type " << c.type << " kind " << kind;
        EXPECT_STREQ(made, c.madeClass) << "type " << c.type << " kind " << kind;
      }
    }
  }
}

template <class T>
const char* Name() {
  return typeid(T).name();
}

TEST_F(FactoryTest, TheConfigurationMakesDemoSystemsOnly) {
  ExpectFactory([](uint16_t k, uint16_t t) { return g_configuration.CreateSystem(k, t); },
                {{SYSTEM_TYPE_DEMO, Name<CVarnexDemoSystem>()}, {0, nullptr}, {2, nullptr}, {0xFFFF, nullptr}});
}

TEST_F(FactoryTest, TheSystemMakesThePeriodicAndOutputModules) {
  CVarnexDemoSystem system;
  ExpectFactory([&](uint16_t k, uint16_t t) { return system.CreateChildNode(k, t); },
                {{MODULE_TYPE_PERIODIC, Name<CVarnexDemoModulePeriodic>()},
                 {MODULE_TYPE_OUTPUTS, Name<CVarnexDemoModuleOutputs>()},
                 {0, nullptr},
                 {5, nullptr},
                 {0xFFFF, nullptr}});
}

TEST_F(FactoryTest, ThePeriodicModuleMakesTheGeneratedChannels) {
  CVarnexDemoModulePeriodic module;
  ExpectFactory([&](uint16_t k, uint16_t t) { return module.CreateChildNode(k, t); },
                {{PACKET_TYPE_RECTANGLE, Name<CVarnexDemoPacketRectangle>()},
                 {PACKET_TYPE_SINE, Name<CVarnexDemoPacketSine>()},
                 {PACKET_TYPE_SAWTOOTH, Name<CVarnexDemoPacketSawtooth>()},
                 {PACKET_TYPE_DIO, Name<CVarnexDemoPacketDio>()},
                 {0, nullptr},
                 {PACKET_TYPE_ANALOG_OUT, nullptr},
                 {PACKET_TYPE_DIGITAL_OUT, nullptr},
                 {8, nullptr},
                 {15, nullptr},
                 {26, nullptr},
                 {0xFFFF, nullptr}});
}

TEST_F(FactoryTest, TheOutputModuleMakesTheTwoOutputs) {
  CVarnexDemoModuleOutputs module;
  ExpectFactory([&](uint16_t k, uint16_t t) { return module.CreateChildNode(k, t); },
                {{PACKET_TYPE_ANALOG_OUT, Name<CVarnexDemoPacketAnalogOut>()},
                 {PACKET_TYPE_DIGITAL_OUT, Name<CVarnexDemoPacketDigitalOut>()},
                 {PACKET_TYPE_RECTANGLE, nullptr},
                 {0, nullptr},
                 {7, nullptr},
                 {0xFFFF, nullptr}});
}

TEST_F(FactoryTest, TheNoValueDoubleIsAQuietNaNWithEveryFractionBitSet) {
  double value = 0.0;
  CVarnexDemoConfiguration::GetNoValueValue(&value);
  unsigned char bytes[8];
  std::memcpy(bytes, &value, sizeof bytes);
  const unsigned char expected[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
  EXPECT_FALSE(value == value);
}

// Counts its destruction, to see that deleting a system through CNode reaches the whole chain.
class CountedModule : public CVarnexDemoModulePeriodic {
 public:
  static inline int destroyed = 0;
  ~CountedModule() override { ++destroyed; }
};

TEST_F(FactoryTest, DeletingASystemThroughANodePointerEndsItsTimerAndItsChildren) {
  CountedModule::destroyed = 0;
  auto* system = static_cast<CVarnexDemoSystem*>(g_configuration.AddSystem(NODE_KIND_SYSTEM, SYSTEM_TYPE_DEMO));
  ASSERT_NE(system, nullptr);
  CQorNode* module = system->AddChildNode(NODE_KIND_MODULE, MODULE_TYPE_PERIODIC);
  auto* packet = static_cast<CPacket*>(module->AddChildNode(NODE_KIND_PACKET, PACKET_TYPE_SAWTOOTH));
  packet->SetSampleRate(10.0, ET_RATE_UNIT_PER_SECOND);
  system->StartAcquisition();
  ASSERT_EQ(QorTest::GetRunningTimerCount(), 1u);
  g_configuration.Clear();  // the library deletes its systems through CNode
  EXPECT_EQ(QorTest::GetRunningTimerCount(), 0u);

  CNode* node = new CountedModule();
  delete node;
  EXPECT_EQ(CountedModule::destroyed, 1);
}

TEST_F(FactoryTest, CopiesHoldTheHostConfigurationState) {
  CVarnexDemoConfiguration original;
  CVarnexDemoConfiguration copy(original);
  EXPECT_EQ(copy.GetRevision(), original.GetRevision());
  EXPECT_EQ(copy.GetFileTimeStamp(), original.GetFileTimeStamp());
  CVarnexDemoConfiguration assigned;
  assigned = copy;
  EXPECT_EQ(assigned.GetRevision(), original.GetRevision());
  EXPECT_EQ(ToU16(assigned.GetLastMessage()), ToU16(original.GetLastMessage()));
}

}  // namespace
