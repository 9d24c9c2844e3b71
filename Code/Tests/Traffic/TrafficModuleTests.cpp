// The traffic modules (switches, factories), the traffic packets' period and refusals, and the
// switches as a configuration file supplies them (CAN family and FlexRay).
#include <memory>
#include <typeinfo>

#include "Configuration/VarnexDemoSystem.h"
#include "Driver/EntryPoints.h"
#include "TrafficTestSupport.h"

namespace {

using TrafficModuleTest = TrafficTest;

// Follows the six frame switches from stored parameters to the packets, and checks what the node
// factories make and when a packet refuses to start. A module's LoadParameters turns stored
// booleans into switches, and a packet takes its own copy of them in BeginAcquisition, so a change
// reaches it in that order and not before. BeginAcquisition also derives the period, ten samples
// in clock ticks, and either sets up everything or returns E_FAIL and leaves the packet as it was.
// Most tests build nodes directly, while the last one takes the whole path from a configuration
// file through the hardware steps.
const SwitchSet kDefaults = SwitchesOn({DATA_FRAMES, STATUS_FRAMES});

// ASSERT_EQ leaves just this helper when it fails, not the calling test, which carries on with the
// parameter unwritten.
void WriteBool(CQorNode& node, const WCHAR* name, bool value) {
  VARIANT v{};
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  ASSERT_EQ(node.WriteParameter(name, &v), S_OK);
}

TEST_F(TrafficModuleTest, ANewModuleHasDataFramesAndStatusEventsOn) {
  CVarnexDemoModuleTraffic module;
  EXPECT_EQ(SwitchesOf(module.GetSwitches()), kDefaults);
}

TEST_F(TrafficModuleTest, WithoutStoredParametersLoadingKeepsTheDefaults) {
  CVarnexDemoModuleTraffic module;
  // Missing parameters are no error: loading still reports S_OK.
  EXPECT_EQ(module.LoadParameters(0), S_OK);
  EXPECT_EQ(module.LoadParameters(0xFFFFFFFF), S_OK);  // the argument is ignored
  EXPECT_EQ(SwitchesOf(module.GetSwitches()), kDefaults);
}

TEST_F(TrafficModuleTest, EachSwitchReadsStoredTrueAsOnStoredFalseAsOffAndKeepsItsValueWhenMissing) {
  // The index serves both kSwitchNames and the Switch enumeration, so the two must keep the same
  // order.
  for (int which = 0; which < 6; ++which) {
    SCOPED_TRACE(which);
    // True turns it on; the others stay at their defaults (missing).
    CVarnexDemoModuleTraffic module;
    WriteBool(module, kSwitchNames[which], true);
    EXPECT_EQ(module.LoadParameters(0), S_OK);
    SwitchSet expected = kDefaults;
    // For the data and status switches, which start on, this step changes nothing and the false
    // step below is the telling one. For the other four it is the reverse on the first load, and
    // the false step then shows that a reload can take the value back.
    expected[static_cast<Switch>(which)] = true;
    EXPECT_EQ(SwitchesOf(module.GetSwitches()), expected);
    // False turns it off.
    WriteBool(module, kSwitchNames[which], false);
    EXPECT_EQ(module.LoadParameters(0), S_OK);
    expected[static_cast<Switch>(which)] = false;
    EXPECT_EQ(SwitchesOf(module.GetSwitches()), expected);
  }
  // A missing parameter leaves what an earlier load set.
  CVarnexDemoModuleTraffic module;
  StoreSwitches(module, SwitchesOn({ERROR_FRAMES, REMOTE_FRAMES, STATISTIC_FRAMES, TRANSMIT_FRAMES}));
  // A second module still has its defaults while the first holds other switches, so the values
  // belong to the instance and are not shared.
  CVarnexDemoModuleTraffic fresh;
  fresh.LoadParameters(0);
  EXPECT_EQ(SwitchesOf(fresh.GetSwitches()), kDefaults);
  EXPECT_EQ(module.LoadParameters(0), S_OK);
  EXPECT_EQ(SwitchesOf(module.GetSwitches()), (SwitchesOn({ERROR_FRAMES, REMOTE_FRAMES, STATISTIC_FRAMES, TRANSMIT_FRAMES})));
}

TEST_F(TrafficModuleTest, AStoredValueThatIsNoBooleanCannotBeReadAndLeavesTheSwitch) {
  CVarnexDemoModuleTraffic module;
  VARIANT number{};
  number.vt = VT_R8;
  number.dblVal = 1.0;
  // The store accepts a value of another type; the type matters when the switch is read. Each
  // value is the opposite of its switch's default (1.0 for a switch that is off, 0.0 and 0 for two
  // that are on), so a silent conversion would show in the final comparison.
  ASSERT_EQ(module.WriteParameter(QOR_TEXT("errorFrames"), &number), S_OK);
  number.dblVal = 0.0;
  ASSERT_EQ(module.WriteParameter(QOR_TEXT("dataFrames"), &number), S_OK);
  VARIANT count{};
  count.vt = VT_UI2;
  count.uiVal = 0;
  ASSERT_EQ(module.WriteParameter(QOR_TEXT("statusFrames"), &count), S_OK);
  // A value that cannot be read does not make the load fail.
  EXPECT_EQ(module.LoadParameters(0), S_OK);
  EXPECT_EQ(SwitchesOf(module.GetSwitches()), kDefaults);
}

// Gives the type's name as text, so that ExpectMade can take the expected class as an ordinary
// argument, with nullptr standing for no node. The string behind type_info::name stays valid, so
// the pointer can be passed on.
template <class T>
const char* Name() {
  return typeid(T).name();
}

// Calls the factory with five node kinds, among them 0 and 0xFFFF, and expects the same result for
// each: the type code alone decides what is made.
template <class Factory>
void ExpectMade(Factory make, uint16_t type, const char* expected) {
  for (uint16_t kind : {uint16_t{0}, NODE_KIND_SYSTEM, NODE_KIND_MODULE, NODE_KIND_PACKET, uint16_t{0xFFFF}}) {
    // The caller owns what CreateChildNode returns, so each node is freed at the end of its pass.
    std::unique_ptr<CQorNode> node(make(kind, type));
    if (expected == nullptr) {
      EXPECT_EQ(node, nullptr) << "type " << type << " kind " << kind;
    } else {
      ASSERT_NE(node, nullptr) << "type " << type << " kind " << kind;
      // typeid on the object gives its exact class; a dynamic_cast would also accept a class
      // derived from the expected one.
      EXPECT_STREQ(typeid(*node).name(), expected) << "type " << type << " kind " << kind;
    }
  }
}

TEST_F(TrafficModuleTest, TheSystemMakesTheTrafficModulesFromCodes3And4) {
  CVarnexDemoSystem system;
  auto make = [&](uint16_t k, uint16_t t) { return system.CreateChildNode(k, t); };
  ExpectMade(make, MODULE_TYPE_TRAFFIC, Name<CVarnexDemoModuleTraffic>());
  ExpectMade(make, MODULE_TYPE_TRAFFIC_FLEXRAY, Name<CVarnexDemoModuleTrafficFlexRay>());
  // Configuration files store these codes as plain numbers, so a changed constant would make
  // existing files load differently.
  EXPECT_EQ(MODULE_TYPE_TRAFFIC, 3);
  EXPECT_EQ(MODULE_TYPE_TRAFFIC_FLEXRAY, 4);
  ExpectMade(make, 5, nullptr);
}

TEST_F(TrafficModuleTest, TheCanModuleMakesTrafficPacketsFromCode7Only) {
  CVarnexDemoModuleTraffic module;
  auto make = [&](uint16_t k, uint16_t t) { return module.CreateChildNode(k, t); };
  EXPECT_EQ(PACKET_TYPE_TRAFFIC, 7);
  ExpectMade(make, 7, Name<CVarnexDemoPacketTraffic>());
  // Covers both neighbours of 7 and both ends of the range, plus 258, which is a bus format and
  // must not be taken for a packet type.
  for (uint16_t type : {0, 1, 6, 8, 258, 0xFFFF}) ExpectMade(make, type, nullptr);
}

TEST_F(TrafficModuleTest, TheFlexRayModuleMakesFlexRayPacketsFromEveryCode) {
  CVarnexDemoModuleTrafficFlexRay module;
  auto make = [&](uint16_t k, uint16_t t) { return module.CreateChildNode(k, t); };
  // The type code has no influence here, so even 7, the CAN family's packet code, gives a FlexRay
  // packet.
  for (uint16_t type : {0, 1, 7, 266, 300, 0xFFFF}) ExpectMade(make, type, Name<CVarnexDemoPacketTrafficFlexRay>());
  EXPECT_EQ(module.LoadParameters(0), S_OK);
}

TEST_F(TrafficModuleTest, NewPacketsAreNotDueAndHaveNoRecordsYet) {
  CVarnexDemoModuleTraffic module;
  // The factory returns a base pointer. The static_cast is valid because this type code makes
  // exactly this class, as the factory tests check.
  std::unique_ptr<CVarnexDemoPacketTraffic> can(
      static_cast<CVarnexDemoPacketTraffic*>(module.CreateChildNode(NODE_KIND_PACKET, PACKET_TYPE_TRAFFIC)));
  CVarnexDemoModuleTrafficFlexRay flexRayModule;
  std::unique_ptr<CVarnexDemoPacketTrafficFlexRay> flexRay(
      static_cast<CVarnexDemoPacketTrafficFlexRay*>(flexRayModule.CreateChildNode(NODE_KIND_PACKET, 0)));
  for (CVarnexDemoPacket* packet :
       {static_cast<CVarnexDemoPacket*>(can.get()), static_cast<CVarnexDemoPacket*>(flexRay.get())}) {
    // These are the values of a packet that has never started: due time -1 and period 1. The
    // refusal tests below expect the same pair after a failed first start.
    EXPECT_EQ(packet->GetNextTimeStamp(), -1);
    EXPECT_EQ(packet->GetPeriod(), 1);
    EXPECT_EQ(packet->SetValue(0x1234), E_FAIL);
    EXPECT_EQ(packet->LoadParameters(0), S_OK);
    EXPECT_EQ(packet->GetBusFormat(), 0);  // the plug-in never sets it
  }
  // The records do not exist until BeginAcquisition succeeds, so a caller has to expect null
  // before that.
  EXPECT_EQ(can->GetPeriodicFrame1(), nullptr);
  EXPECT_EQ(can->GetPeriodicFrame2(), nullptr);
  EXPECT_EQ(can->GetEventFrame(), nullptr);
  EXPECT_EQ(can->GetStatisticRecord(0), nullptr);
  EXPECT_EQ(flexRay->GetPeriodicFrame1(), nullptr);
  EXPECT_EQ(flexRay->GetEventFrame(), nullptr);
  // Due before any BeginAcquisition: nothing is sent or drawn, the due time moves on.
  EXPECT_EQ(can->Process(0), 0);
  // The due time moves from -1 by the initial period of 1 to 0, so an unstarted packet still makes
  // progress when the timer calls it.
  EXPECT_EQ(flexRay->Process(0), 0);
  EXPECT_TRUE(Traffic().Records().empty());
  EXPECT_EQ(ScriptedDraws::Taken(), 0u);
}

TEST_F(TrafficModuleTest, ThePeriodIsTenSamplesTruncated) {
  CVarnexDemoPacketTraffic& can = AddCanPacket(BUS_FORMAT_CAN, 3.0);
  CVarnexDemoPacketTrafficFlexRay& flexRay = AddFlexRayPacket(0, 3.0);
  EXPECT_EQ(can.BeginAcquisition(77), S_OK);
  EXPECT_EQ(flexRay.BeginAcquisition(77), S_OK);
  // The fraction is dropped after the multiplication by ten. Truncating the ticks per sample first
  // would give 333 * 10 = 3330.
  EXPECT_EQ(can.GetPeriod(), 3333);  // 1000 / 3 * 10 = 3333.3
  EXPECT_EQ(flexRay.GetPeriod(), 3333);
  EXPECT_EQ(can.GetNextTimeStamp(), 77);
  EXPECT_EQ(flexRay.GetNextTimeStamp(), 77);

  // BeginAcquisition reads the tick frequency anew, so packets that already exist follow the
  // change: 10,000,000 / 1000 * 10 = 100,000 ticks.
  QorTest::SetTimeStampFrequency(10000000.0);
  can.SetSampleRate(1000.0, ET_RATE_UNIT_PER_SECOND);
  EXPECT_EQ(can.BeginAcquisition(0), S_OK);
  EXPECT_EQ(can.GetPeriod(), 100000);
  // A fractional rate: 10,000,000 / 0.3 * 10.
  flexRay.SetSampleRate(0.3, ET_RATE_UNIT_PER_SECOND);
  EXPECT_EQ(flexRay.BeginAcquisition(0), S_OK);
  // Written with the same double operations in the same order, so rounding cannot make the two
  // sides differ; the result is 333,333,333.
  EXPECT_EQ(flexRay.GetPeriod(), static_cast<int64_t>(10000000.0 / 0.3 * 10.0));
}

TEST_F(TrafficModuleTest, ARateOfZeroIsRefusedAndChangesNothing) {
  // Turned on so that a copy made by the refused call would show, since the packet must still have
  // its defaults.
  StoreSwitches(m_module, AllSwitches(true));
  CVarnexDemoPacketTraffic& can = AddCanPacket(BUS_FORMAT_CAN, 0.0);
  CVarnexDemoPacketTrafficFlexRay& flexRay = AddFlexRayPacket(266, 0.0);
  EXPECT_EQ(can.BeginAcquisition(5), E_FAIL);
  EXPECT_EQ(flexRay.BeginAcquisition(5), E_FAIL);
  EXPECT_EQ(can.GetNextTimeStamp(), -1);
  EXPECT_EQ(can.GetPeriod(), 1);
  EXPECT_EQ(flexRay.GetNextTimeStamp(), -1);
  EXPECT_EQ(flexRay.GetPeriod(), 1);
  EXPECT_EQ(SwitchesOf(can.GetSwitches()), kDefaults);  // not copied
  EXPECT_EQ(can.GetPeriodicFrame1(), nullptr);
  EXPECT_EQ(flexRay.GetPeriodicFrame1(), nullptr);

  // After a good acquisition, a refused one leaves everything of the good one.
  can.SetSampleRate(1000.0, ET_RATE_UNIT_PER_SECOND);
  ASSERT_EQ(can.BeginAcquisition(100), S_OK);
  // 999 draws no event. The period moves the due time from 100 to 110 and steps the counter in the
  // periodic frames.
  ScriptedDraws::Push(999);
  RunPeriod(can);
  // Taken after a period has run, so that a rebuilt frame, with its counter back at the start,
  // would differ from it.
  const Bytes frame1 = View(can.GetPeriodicFrame1(), 16);
  // The module now has the opposite switches, which makes a copy by the refused call visible.
  StoreSwitches(m_module, AllSwitches(false));
  can.SetSampleRate(0.0, ET_RATE_UNIT_PER_SECOND);
  EXPECT_EQ(can.BeginAcquisition(500), E_FAIL);
  // Still the due time after the first period, not the 500 passed to the refused call.
  EXPECT_EQ(can.GetNextTimeStamp(), 110);
  EXPECT_EQ(can.GetPeriod(), 10);
  EXPECT_EQ(SwitchesOf(can.GetSwitches()), AllSwitches(true));
  EXPECT_BYTES(View(can.GetPeriodicFrame1(), 16), frame1);
}

// Decided in the issue: a rate whose period f / r * 10 would be 0 ticks (a rate above ten times the
// tick frequency) is refused with E_FAIL, since the timer could never catch up with such a packet.
TEST_F(TrafficModuleTest, ARateWhosePeriodWouldBeZeroTicksIsRefused) {
  CVarnexDemoPacketTraffic& can = AddCanPacket(BUS_FORMAT_CAN_FD, 10000.0);
  CVarnexDemoPacketTrafficFlexRay& flexRay = AddFlexRayPacket(0, 10000.0);
  EXPECT_EQ(can.BeginAcquisition(0), S_OK);  // 1000 / 10000 * 10 = 1 tick
  EXPECT_EQ(can.GetPeriod(), 1);
  EXPECT_EQ(flexRay.BeginAcquisition(0), S_OK);
  EXPECT_EQ(flexRay.GetPeriod(), 1);

  // Just past the limit, 1000 / 10001 * 10 = 0.9999 truncates to 0, and 20000 gives 0.5. The huge
  // rate leaves a quotient close to zero, which must be refused in the same way.
  for (double rate : {10001.0, 20000.0, 1e300}) {
    SCOPED_TRACE(rate);
    can.SetSampleRate(rate, ET_RATE_UNIT_PER_SECOND);
    flexRay.SetSampleRate(rate, ET_RATE_UNIT_PER_SECOND);
    EXPECT_EQ(can.BeginAcquisition(50), E_FAIL);
    EXPECT_EQ(flexRay.BeginAcquisition(50), E_FAIL);
    EXPECT_EQ(can.GetPeriod(), 1);
    // The due time 0 comes from the accepted start; the refused one would have set 50.
    EXPECT_EQ(can.GetNextTimeStamp(), 0);
    EXPECT_EQ(flexRay.GetPeriod(), 1);
    EXPECT_EQ(flexRay.GetNextTimeStamp(), 0);
  }
}

TEST_F(TrafficModuleTest, APacketCopiesItsModulesSwitchesAtEveryBeginAcquisitionOnly) {
  CVarnexDemoPacketTraffic& packet = AddCanPacket(BUS_FORMAT_CAN);
  // This set and the second one below are complements, so all six switches change between the two
  // acquisitions and one left out of the copy would be noticed.
  const SwitchSet first = SwitchesOn({ERROR_FRAMES, DATA_FRAMES, STATISTIC_FRAMES});
  StoreSwitches(m_module, first);
  ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
  EXPECT_EQ(SwitchesOf(packet.GetSwitches()), first);
  // A change of the module's switches reaches the packet at the next acquisition.
  const SwitchSet second = SwitchesOn({REMOTE_FRAMES, STATUS_FRAMES, TRANSMIT_FRAMES});
  StoreSwitches(m_module, second);
  // Loading new switches into the module must not alter a packet between two acquisitions.
  EXPECT_EQ(SwitchesOf(packet.GetSwitches()), first);
  ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
  EXPECT_EQ(SwitchesOf(packet.GetSwitches()), second);
}

TEST_F(TrafficModuleTest, APacketWithoutATrafficModuleAboveTakesTheDefaultSwitches) {
  // CreateChildNode makes the packet without linking it to the module, unlike AddChildNode, so the
  // packet has no parent to take switches from and the test has to free it.
  std::unique_ptr<CVarnexDemoPacketTraffic> orphan(
      static_cast<CVarnexDemoPacketTraffic*>(m_module.CreateChildNode(NODE_KIND_PACKET, PACKET_TYPE_TRAFFIC)));
  ASSERT_EQ(orphan->GetParent(), nullptr);
  // Rate and bus format are set by hand because the packet does not come from AddCanPacket. A rate
  // of zero would be refused before the switches matter.
  orphan->SetSampleRate(1000.0, ET_RATE_UNIT_PER_SECOND);
  orphan->SetBusFormat(BUS_FORMAT_CAN);
  StoreSwitches(m_module, AllSwitches(true));  // not its module: the packet is not linked below it
  ASSERT_EQ(orphan->BeginAcquisition(0), S_OK);
  EXPECT_EQ(SwitchesOf(orphan->GetSwitches()), kDefaults);
  // Below a module of another kind as well.
  CVarnexDemoModuleTrafficFlexRay other;
  CQorNode* made = other.AddChildNode(NODE_KIND_PACKET, 0);
  ASSERT_NE(made, nullptr);
  // A FlexRay module makes FlexRay packets whatever the code, so its factory cannot put a CAN
  // packet below it.
  EXPECT_EQ(dynamic_cast<CVarnexDemoPacketTraffic*>(made), nullptr);
}

// The six switches through a configuration file, as a hardware step loads it: modules with none,
// all true, all false, and a mix that includes values that are no booleans.
constexpr const char* kSwitchConfiguration = R"({
  "format": "RtQorConfiguration", "version": 1,
  "systems": [
    {
      "driver": "44454D4F-0001-151A-4445-4D4F2D514F52", "kind": 16, "type": 1, "id": 1, "name": "Traffic",
      "children": [
        { "kind": 33, "type": 3, "id": 2, "name": "Unset",
          "children": [ { "kind": 48, "type": 7, "id": 3, "name": "CAN", "sampleRate": 100.0, "busFormat": 258 } ] },
        { "kind": 33, "type": 3, "id": 4, "name": "All on",
          "parameters": { "errorFrames": true, "remoteFrames": true, "dataFrames": true, "statusFrames": true,
                          "statisticFrames": true, "transmitFrames": true },
          "children": [ { "kind": 48, "type": 7, "id": 5, "name": "CAN FD", "sampleRate": 100.0, "busFormat": 259 } ] },
        { "kind": 33, "type": 3, "id": 6, "name": "All off",
          "parameters": { "errorFrames": false, "remoteFrames": false, "dataFrames": false, "statusFrames": false,
                          "statisticFrames": false, "transmitFrames": false },
          "children": [ { "kind": 48, "type": 7, "id": 7, "name": "CAN dual", "sampleRate": 100.0, "busFormat": 264 } ] },
        { "kind": 33, "type": 3, "id": 8, "name": "Mixed",
          "parameters": { "errorFrames": true, "remoteFrames": 1, "dataFrames": false, "statusFrames": "false",
                          "transmitFrames": true, "other": true },
          "children": [ { "kind": 48, "type": 7, "id": 9, "name": "CAN FD dual", "sampleRate": 100.0, "busFormat": 265 },
                        { "kind": 48, "type": 8, "id": 10, "name": "not a traffic packet" } ] },
        { "kind": 33, "type": 4, "id": 11, "name": "FlexRay",
          "children": [ { "kind": 48, "type": 0, "id": 12, "name": "FlexRay", "sampleRate": 100.0, "busFormat": 266 } ] }
      ]
    }
  ]
})";

TEST_F(TrafficModuleTest, AConfigurationFileSuppliesTheSwitchesOfEachModule) {
  TempDirectory directory;
  const WideString path = ToWide(directory.WriteFile("traffic.json", kSwitchConfiguration));
  ASSERT_EQ(InitHardware(path.c_str(), 0), S_OK);
  ASSERT_EQ(g_configuration.GetChildNodeCount(), 1);
  const CNode* system = g_configuration.GetChildNode(0);
  // Four CAN modules and one FlexRay module, in file order; the index m in the loop below relies
  // on that order.
  ASSERT_EQ(system->GetChildNodeCount(), 5);

  // In the mixed module dataFrames is a real false and turns its default off, statisticFrames is
  // missing and stays off, and statusFrames keeps its default of on because the text "false" is no
  // boolean.
  const SwitchSet expected[4] = {
      kDefaults,
      AllSwitches(true),
      AllSwitches(false),
      SwitchesOn({ERROR_FRAMES, STATUS_FRAMES, TRANSMIT_FRAMES}),  // remoteFrames 1 and statusFrames "false" cannot be read
  };
  const uint16_t busFormats[4] = {258, 259, 264, 265};
  // Has to come before the packet checks: a packet has its copied switches, its period and its
  // records only once the acquisition is prepared.
  ASSERT_EQ(PrepareAcquisition(0), S_OK);
  for (uint16_t m = 0; m < 4; ++m) {
    SCOPED_TRACE(m);
    const auto* module = dynamic_cast<const CVarnexDemoModuleTraffic*>(system->GetChildNode(m));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(SwitchesOf(module->GetSwitches()), expected[m]);
    ASSERT_EQ(module->GetChildNodeCount(), 1);  // type 8 made no packet
    const auto* packet = dynamic_cast<const CVarnexDemoPacketTraffic*>(module->GetChildNode(0));
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->GetBusFormat(), busFormats[m]);
    EXPECT_EQ(SwitchesOf(packet->GetSwitches()), expected[m]);
    EXPECT_EQ(packet->GetPeriod(), 100);  // 1000 / 100 * 10
    EXPECT_NE(packet->GetPeriodicFrame1(), nullptr);
  }
  const CNode* flexRayModule = system->GetChildNode(4);
  ASSERT_NE(dynamic_cast<const CVarnexDemoModuleTrafficFlexRay*>(flexRayModule), nullptr);
  // The file gives this packet type 0, which a FlexRay module accepts like any other code.
  const auto* flexRay = dynamic_cast<const CVarnexDemoPacketTrafficFlexRay*>(flexRayModule->GetChildNode(0));
  ASSERT_NE(flexRay, nullptr);
  EXPECT_EQ(flexRay->GetBusFormat(), 266);
  EXPECT_NE(flexRay->GetPeriodicFrame1(), nullptr);
}

}  // namespace
