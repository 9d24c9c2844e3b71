/*
 * Pins the mapping from type codes to node classes by calling each factory and comparing the
 * dynamic type of what it returns with the expected class, or with null. The factory tests share
 * one path: ExpectFactory walks a table of cases, and ClassMadeFor makes, names and frees each
 * node. Later tests cover a constructor that throws, the bytes of the no-value double, destruction
 * of a running system and copying of a configuration. The destruction test swaps in a tree of
 * counting classes whose static counters must be reset before use.
 */
#include <cstring>
#include <memory>
#include <stdexcept>
#include <typeinfo>

#include "Configuration/NodeFactory.h"
#include "Configuration/TypeCodes.h"
#include "Configuration/VarnexDemoModuleOutputs.h"
#include "Configuration/VarnexDemoModulePeriodic.h"
#include "Configuration/VarnexDemoSystem.h"
#include "Driver/AcquisitionControl.h"
#include "Packets/VarnexDemoPacketAnalogOut.h"
#include "Packets/VarnexDemoPacketDigitalOut.h"
#include "Packets/VarnexDemoPacketDio.h"
#include "Packets/VarnexDemoPacketFile.h"
#include "Packets/VarnexDemoPacketFromFile.h"
#include "Packets/VarnexDemoPacketRectangle.h"
#include "Packets/VarnexDemoPacketSawtooth.h"
#include "Packets/VarnexDemoPacketSine.h"
#include "PluginTestSupport.h"
#include "Traffic/VarnexDemoModuleTraffic.h"
#include "Traffic/VarnexDemoModuleTrafficFlexRay.h"

namespace {

using FactoryTest = PluginTest;

// What a factory makes of a type code: the class's name, or null.
template <class Factory>
const char* ClassMadeFor(Factory make, uint16_t nodeKind, uint16_t type) {
  // The factory returns an owning raw pointer, so it is wrapped at once and the node is freed on
  // return. The name stays valid after that because it belongs to the type and not to the node.
  // Dereferencing gives the most derived class, not CQorNode.
  std::unique_ptr<CQorNode> node(make(nodeKind, type));
  return node ? typeid(*node).name() : nullptr;
}

struct FactoryCase {
  uint16_t type;
  const char* madeClass;  // null: the factory makes nothing
};

// Every type code is tried with four node kinds, including 0, and the same result is expected for
// all of them: the factories choose by type alone.
template <class Factory>
void ExpectFactory(Factory make, std::initializer_list<FactoryCase> cases) {
  for (const FactoryCase& c : cases) {
    for (uint16_t kind : {uint16_t{0}, NODE_KIND_SYSTEM, NODE_KIND_MODULE, NODE_KIND_PACKET}) {
      const char* made = ClassMadeFor(make, kind, c.type);
      if (c.madeClass == nullptr) {
        EXPECT_EQ(made, nullptr) << "type " << c.type << " kind " << kind;
      } else {
        // A fatal assertion is needed because the string comparison below expects a real name. It
        // leaves only this helper, skipping the cases that remain, while the calling test goes on.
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

// The type codes are written as the numbers that configuration files hold, so that a code moved in
// the plug-in's own constants shows here.
TEST_F(FactoryTest, TheConfigurationMakesDemoSystemsOnly) {
  ExpectFactory([](uint16_t k, uint16_t t) { return g_configuration.CreateSystem(k, t); },
                {{1, Name<CVarnexDemoSystem>()}, {0, nullptr}, {2, nullptr}, {0xFFFF, nullptr}});
}

TEST_F(FactoryTest, TheSystemMakesThePeriodicOutputAndTrafficModules) {
  CVarnexDemoSystem system;
  // Codes 0 and 5 lie just outside the accepted 1 to 4, and 0xFFFF is the largest value the
  // parameter can hold.
  ExpectFactory([&](uint16_t k, uint16_t t) { return system.CreateChildNode(k, t); },
                {{1, Name<CVarnexDemoModulePeriodic>()},
                 {2, Name<CVarnexDemoModuleOutputs>()},
                 {3, Name<CVarnexDemoModuleTraffic>()},
                 {4, Name<CVarnexDemoModuleTrafficFlexRay>()},
                 {0, nullptr},
                 {5, nullptr},
                 {0xFFFF, nullptr}});
}

TEST_F(FactoryTest, ThePeriodicModuleMakesTheGeneratedChannels) {
  CVarnexDemoModulePeriodic module;
  // Codes 16, 20 and 25 must all give the same class, while their neighbours 15 and 26 give
  // nothing, which marks both ends of that range. Codes 5 and 6 are null here because the output
  // module makes them.
  ExpectFactory([&](uint16_t k, uint16_t t) { return module.CreateChildNode(k, t); },
                {{1, Name<CVarnexDemoPacketRectangle>()},
                 {2, Name<CVarnexDemoPacketSine>()},
                 {3, Name<CVarnexDemoPacketSawtooth>()},
                 {4, Name<CVarnexDemoPacketDio>()},
                 {7, Name<CVarnexDemoPacketFile>()},
                 {16, Name<CVarnexDemoPacketFromFile>()},
                 {20, Name<CVarnexDemoPacketFromFile>()},
                 {25, Name<CVarnexDemoPacketFromFile>()},
                 {0, nullptr},
                 {5, nullptr},
                 {6, nullptr},
                 {8, nullptr},
                 {15, nullptr},
                 {26, nullptr},
                 {0xFFFF, nullptr}});
}

TEST_F(FactoryTest, TheOutputModuleMakesTheTwoOutputs) {
  CVarnexDemoModuleOutputs module;
  // Codes 1 and 7 are valid for the periodic module, so their refusal here shows that the two
  // modules do not share a table.
  ExpectFactory([&](uint16_t k, uint16_t t) { return module.CreateChildNode(k, t); },
                {{5, Name<CVarnexDemoPacketAnalogOut>()},
                 {6, Name<CVarnexDemoPacketDigitalOut>()},
                 {1, nullptr},
                 {0, nullptr},
                 {7, nullptr},
                 {0xFFFF, nullptr}});
}

// A node whose constructor throws, as one that runs out of memory on the way would.
struct ThrowingNode : CVarnexDemoModulePeriodic {
  ThrowingNode() { throw std::runtime_error("constructor failed"); }
};

TEST_F(FactoryTest, AConstructorThatThrowsGivesNullInsteadOfAnException) {
  CQorNode* node = nullptr;
  EXPECT_NO_THROW(node = CreateNodeOf<ThrowingNode>());
  EXPECT_EQ(node, nullptr);
  // The row carries 9 in both number fields and 9 is the code looked up, so the throwing
  // constructor is also tried by way of a table.
  const NodeFactoryRow table[] = {{9, 9, &CreateNodeOf<ThrowingNode>}};
  EXPECT_NO_THROW(node = CreateNodeFromTable(table, 9));
  EXPECT_EQ(node, nullptr);
}

TEST_F(FactoryTest, TheNoValueDoubleIsAQuietNaNWithEveryFractionBitSet) {
  double value = 0.0;
  CVarnexDemoConfiguration::GetNoValueValue(&value);
  unsigned char bytes[8];
  std::memcpy(bytes, &value, sizeof bytes);
  // In little-endian order the last byte, 0x7F, holds a clear sign bit and the top seven exponent
  // bits. The remaining exponent bits and the whole fraction are ones, and the set top fraction
  // bit makes the NaN quiet.
  const unsigned char expected[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
  EXPECT_FALSE(value == value);
}

// Counts the destructions of each class of a counting tree, to see that deleting a system reaches
// its whole chain and its children.
template <class Base>
class Counted : public Base {
 public:
  // Each instantiation of the template has its own counter, so systems, modules and packets are
  // counted apart.
  static inline int destroyed = 0;
  ~Counted() override { ++destroyed; }
};

// A number packet of the test's own: the channel classes are final.
class CTestNumberPacket : public CVarnexDemoPacketNumber {
 public:
  HRESULT Calculate() override { return S_OK; }
};

using CountedPacket = Counted<CTestNumberPacket>;

class CountedModule : public Counted<CVarnexDemoModulePeriodic> {
 public:
  // The requested codes are ignored, so a caller asking for a sawtooth packet still gets one that
  // counts its destruction.
  CQorNode* CreateChildNode(uint16_t, uint16_t) override { return new CountedPacket; }
};

class CountedSystem : public Counted<CVarnexDemoSystem> {
 public:
  CQorNode* CreateChildNode(uint16_t, uint16_t) override { return new CountedModule; }
};

class CountingConfiguration : public CVarnexDemoConfiguration {
 public:
  CQorNode* CreateSystem(uint16_t, uint16_t) override { return new CountedSystem; }
};

TEST_F(FactoryTest, DeletingASystemThroughANodePointerEndsItsTimerAndItsChildren) {
  // The counters are static and would otherwise carry over when the test is repeated in one
  // process.
  Counted<CVarnexDemoSystem>::destroyed = Counted<CVarnexDemoModulePeriodic>::destroyed = CountedPacket::destroyed = 0;
  CountingConfiguration configuration;
  CQorNode* system = configuration.AddSystem(NODE_KIND_SYSTEM, SYSTEM_TYPE_DEMO);
  ASSERT_NE(system, nullptr);
  CQorNode* module = system->AddChildNode(NODE_KIND_MODULE, MODULE_TYPE_PERIODIC);
  ASSERT_NE(module, nullptr);
  for (int i = 0; i < 2; ++i) {
    auto* packet = static_cast<CPacket*>(module->AddChildNode(NODE_KIND_PACKET, PACKET_TYPE_SAWTOOTH));
    ASSERT_NE(packet, nullptr);
    packet->SetSampleRate(10.0, ET_RATE_UNIT_PER_SECOND);
  }
  ASSERT_EQ(CAcquisitionControl::Prepare(configuration), S_OK);
  CAcquisitionControl::Start(configuration);
  // Two packets at the same rate share the single timer of their system.
  ASSERT_EQ(QorTest::GetRunningTimerCount(), 1u);
  // The acquisition is deliberately not stopped first: destroying the system has to end its
  // running timer by itself.
  configuration.Clear();  // the library deletes its systems through CNode
  EXPECT_EQ(QorTest::GetRunningTimerCount(), 0u);
  EXPECT_EQ(Counted<CVarnexDemoSystem>::destroyed, 1);
  EXPECT_EQ(Counted<CVarnexDemoModulePeriodic>::destroyed, 1);
  EXPECT_EQ(CountedPacket::destroyed, 2);
}

// A configuration that was loaded and saved holds a revision, a file time stamp and, after a save
// that failed, a message: a copy and an assignment keep all three.
TEST_F(FactoryTest, CopiesHoldTheHostConfigurationState) {
  TempDirectory directory;
  const WideString path = ToWide(directory.WriteFile("config.json", EmptyConfigurationText()));
  // The directory "missing" is never created, so saving there fails and leaves the message that
  // the copies must keep.
  const WideString unwritable = ToWide(directory.PathOf("missing") / "config.json");
  CVarnexDemoConfiguration original;
  QorTest::SetTimeStamp(1234);
  ASSERT_EQ(original.Load(path.c_str(), QOR_TEXT("44454D4F-0001-151A-4445-4D4F2D514F52")), S_OK);
  QorTest::SetTimeStamp(5678);
  ASSERT_EQ(original.Save(path.c_str()), S_OK);
  ASSERT_LT(original.Save(unwritable.c_str()), 0);
  ASSERT_EQ(original.GetRevision(), 2u);
  // The clock read 1234 at the load and 5678 at the save, so this value shows that the save
  // replaced the stamp.
  ASSERT_EQ(original.GetFileTimeStamp(), 5678);
  const std::u16string message = ToU16(original.GetLastMessage());
  ASSERT_FALSE(message.empty());

  CVarnexDemoConfiguration copy(original);
  EXPECT_EQ(copy.GetRevision(), 2u);
  EXPECT_EQ(copy.GetFileTimeStamp(), 5678);
  EXPECT_EQ(ToU16(copy.GetLastMessage()), message);
  // Constructed first and assigned on a separate line, because an initialisation with "=" would
  // run the copy constructor again.
  CVarnexDemoConfiguration assigned;
  assigned = original;
  EXPECT_EQ(assigned.GetRevision(), 2u);
  EXPECT_EQ(assigned.GetFileTimeStamp(), 5678);
  EXPECT_EQ(ToU16(assigned.GetLastMessage()), message);
}

}  // namespace
