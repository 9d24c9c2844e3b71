// The describe command's parts on hand-built configurations: which messages the active traffic
// channels give on which bus channel, and the DBC and Wireshark files written from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "DbcWriter.h"
#include "DescribeCommand.h"
#include "TrafficDescription.h"
#include "WiresharkProfileWriter.h"

namespace {

// The same numbers stand as kind and type in the JSON configurations of the end-to-end tests. Here
// they go straight into the node structures, without a file to parse.
constexpr uint16_t kNodeKindSystem = 16;
constexpr uint16_t kNodeKindModule = 33;
constexpr uint16_t kNodeKindChannel = 48;
constexpr uint16_t kModuleCan = 3;
constexpr uint16_t kModuleFlexRay = 4;
constexpr uint16_t kPacketTraffic = 7;

// One traffic channel of a test configuration, by name.
struct STrafficChannel {
  // The DBC names its senders by this identifier, 5 giving Channel5, so tests with several
  // channels give each its own.
  uint32_t id = 102;
  const char* name = "Traffic-1";
  uint16_t moduleType = kModuleCan;
  uint16_t packetType = kPacketTraffic;
  uint16_t busFormat = 258;
  double sampleRate = 10000.0;
  bool active = true;
  // The module's stored switches; unset: the plug-in's defaults (data on, transmit and remote off).
  bool storeSwitches = true;
  // The three switches count only while storeSwitches is on; otherwise TreeOf leaves them out,
  // whatever they hold.
  bool dataFrames = true;
  bool transmitFrames = true;
  bool remoteFrames = true;
};

// All other members keep their defaults: a CAN module, traffic packets, 10000 samples per second
// and all three switches stored and on.
STrafficChannel Can(uint16_t busFormat) {
  STrafficChannel channel;
  channel.busFormat = busFormat;
  return channel;
}

STrafficChannel FlexRay(uint16_t busFormat) {
  STrafficChannel channel;
  channel.moduleType = kModuleFlexRay;
  channel.packetType = 9;  // any code: the FlexRay module makes a FlexRay packet of every node
  channel.busFormat = busFormat;
  // A FlexRay channel gives its transmit identifiers without any stored switch.
  channel.storeSwitches = false;
  return channel;
}

// kind tells which member holds the value, so it has to be set together with boolean.
SParameter Switch(const char* name, bool on) {
  SParameter parameter;
  parameter.name = name;
  parameter.kind = SParameter::EKind::Boolean;
  parameter.boolean = on;
  return parameter;
}

// A system with one module per channel.
SConfigurationTree TreeOf(const std::vector<STrafficChannel>& channels) {
  SNodeInfo system;
  system.nodeKind = kNodeKindSystem;
  system.id = 100;
  for (const STrafficChannel& channel : channels) {
    SNodeInfo module;
    module.nodeKind = kNodeKindModule;
    module.typeCode = channel.moduleType;
    // Keeps modules apart from channels and from the system's 100: the channels 5 and 7 get the
    // modules 1005 and 1007.
    module.id = channel.id + 1000;
    // Leaving the parameters empty is not the same as storing false: without dataFrames the data
    // frames are on, with a stored false they are off.
    if (channel.storeSwitches) {
      module.parameters = {Switch("dataFrames", channel.dataFrames), Switch("transmitFrames", channel.transmitFrames),
                           Switch("remoteFrames", channel.remoteFrames)};
    }
    SNodeInfo node;
    node.isChannel = true;
    node.nodeKind = kNodeKindChannel;
    node.id = channel.id;
    node.name = channel.name;
    node.typeCode = channel.packetType;
    node.busFormat = channel.busFormat;
    node.sampleRate = channel.sampleRate;
    node.active = node.validAndActive = channel.active;
    // push_back copies the node, so each level has to be complete before it goes into the one
    // above. A change to module after it has joined the system would not reach the tree.
    module.children.push_back(node);
    system.children.push_back(module);
  }
  SConfigurationTree tree;
  tree.path = "c.json";
  tree.systems.push_back(system);
  return tree;
}

// Standard and extended identifiers are separate number ranges, so both the number and the flag
// have to match: 45 is found as an extended identifier only. The result is null if the bus channel
// has no such message, and it points into the description, which must outlive it.
const SDescribedMessage* Find(const CTrafficDescription& description, TrafficFrameBus bus, uint8_t busChannel,
                              uint32_t identifier, bool extended) {
  for (const SDescribedMessage& message : description.Messages(bus, busChannel)) {
    if (message.identifier == identifier && message.frame->extended == extended) return &message;
  }
  return nullptr;
}

// The DBC of a channel's bus channel; channel: its index in the description.
std::string DbcOf(const CTrafficDescription& description, std::size_t channel, uint8_t busChannel,
                  const std::string& interfaceName = "can0") {
  std::ostringstream out;
  // The last argument is the text that describes the interface. It is the same for every channel
  // here, so tests can look for it in the DBC's comment but cannot tell channels apart by it.
  CDbcWriter(description, channel, busChannel, interfaceName, "channel 5 'X'").Write(out);
  return out.str();
}

// The names of a DBC's signals, in the order of the file.
std::vector<std::string> SignalNames(const std::string& dbc) {
  std::vector<std::string> names;
  std::istringstream lines(dbc);
  for (std::string line; std::getline(lines, line);) {
    // " SG_ " has five characters, so the name runs from position 5 to the next space: " SG_
    // Data70_Zero : 32|8" gives Data70_Zero. The leading space keeps out the CM_ SG_ comment
    // lines, which would give names twice.
    if (line.rfind(" SG_ ", 0) == 0) names.push_back(line.substr(5, line.find(' ', 5) - 5));
  }
  return names;
}

// The writer makes each of the profile's files by name into any stream, so a test reads one
// without creating a folder.
std::string ProfileFile(const CTrafficDescription& description, const char* file) {
  std::ostringstream out;
  CWiresharkProfileWriter(description).Write(file, out);
  return out.str();
}

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// With all three switches on a CAN layout sends 34 identifiers: 0x10, 0x11, ten standard and ten
// extended transmit identifiers, five and five remote ones, 0x50 and 0x70. FlexRay sends 12, 13,
// twenty transmit identifiers, 0x50 and 0x70.
TEST(TrafficDescriptionTest, LayoutSwitchesAndActivityDecideTheMessagesOfEachBusChannel) {
  STrafficChannel defaults = Can(258);
  // With transmit and remote frames off by default, only 0x10, 0x11, 0x50 and 0x70 remain.
  defaults.storeSwitches = false;
  STrafficChannel dataOff = Can(258);
  // This switch takes away the periodic pair as well as the data events 0x50 and 0x70, so 34 - 4 =
  // 30 messages remain.
  dataOff.dataFrames = false;
  STrafficChannel inactive = Can(258);
  inactive.active = false;
  // Format 0 has no CAN layout, though the FlexRay case below gets messages with it.
  STrafficChannel noLayout = Can(0);
  STrafficChannel notTraffic = Can(258);
  notTraffic.packetType = 6;
  struct {
    const char* name;
    STrafficChannel channel;
    // On FlexRay frame 1 runs on channel A and frame 2 on B in both layouts. Events on A alone
    // give 1 + 22 = 23 and 1 messages, events on both give 23 and 23. The two-channel CAN layouts
    // split in the same way: 1 + 32 = 33 on each bus channel.
    std::size_t can0, can1, flexRayA, flexRayB;
  } cases[] = {
      {"CAN", Can(258), 34, 0, 0, 0},
      {"CAN FD", Can(259), 34, 0, 0, 0},
      // Frame 1 on bus channel 0, frame 2 on 1, every event on either.
      {"CAN, two bus channels", Can(264), 33, 33, 0, 0},
      {"CAN FD, two bus channels", Can(265), 33, 33, 0, 0},
      {"switches at their defaults: the periodic pair and the data events", defaults, 4, 0, 0, 0},
      {"dataFrames off: transmit and remote events", dataOff, 30, 0, 0, 0},
      {"inactive", inactive, 0, 0, 0, 0},
      {"a bus format of no layout", noLayout, 0, 0, 0, 0},
      {"a packet type the CAN module makes nothing of", notTraffic, 0, 0, 0, 0},
      {"FlexRay, events on channel A", FlexRay(0), 0, 0, 23, 1},
      {"FlexRay, events on A and B", FlexRay(266), 0, 0, 23, 23},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The description holds this one channel only, and all four bus channels are counted, so a
    // message on the wrong bus fails the case as well.
    const CTrafficDescription description(TreeOf({test.channel}));
    EXPECT_EQ(description.Messages(TRAFFIC_BUS_CAN, 0).size(), test.can0);
    EXPECT_EQ(description.Messages(TRAFFIC_BUS_CAN, 1).size(), test.can1);
    EXPECT_EQ(description.Messages(TRAFFIC_BUS_FLEXRAY, 0).size(), test.flexRayA);
    EXPECT_EQ(description.Messages(TRAFFIC_BUS_FLEXRAY, 1).size(), test.flexRayB);
  }
}

TEST(TrafficDescriptionTest, OneMessagePerIdentifierWithTheLargestSizeAndShortestPeriodOfItsSenders) {
  STrafficChannel can = Can(258);
  can.id = 5;
  can.sampleRate = 10000.0;  // a period of 1 ms
  STrafficChannel fd = Can(259);
  fd.id = 7;
  fd.sampleRate = 3.0;  // 1e7 / 3 * 10 ticks, truncated
  const CTrafficDescription description(TreeOf({can, fd}));
  ASSERT_EQ(description.Channels().size(), 2u);
  // A periodic frame comes every ten samples. Truncation has to come after the multiplication:
  // cutting 1e7 / 3 to whole ticks first would give 33333330.
  EXPECT_EQ(description.Channels()[1].periodTicks, 33333333);

  const SDescribedMessage* periodic = Find(description, TRAFFIC_BUS_CAN, 0, 0x10, false);
  ASSERT_NE(periodic, nullptr);
  // Both channels send 0x10 on bus channel 0, so they share one message. It takes its 64 bytes and
  // the fd flag from the CAN FD channel and the period from the faster classic one: 10 samples of
  // 1000 ticks each.
  EXPECT_EQ(periodic->senders.size(), 2u);
  EXPECT_EQ(periodic->largestBytes, 64);
  EXPECT_TRUE(periodic->fd);
  EXPECT_EQ(periodic->shortestPeriodTicks, 10000);

  const SDescribedMessage* transmit = Find(description, TRAFFIC_BUS_CAN, 0, 25, false);
  ASSERT_NE(transmit, nullptr);
  EXPECT_EQ(transmit->Name(), "Transmit_25");
  // In CAN FD a DLC above 8 is a code and not a byte count: 14 means 48 bytes, 15 means 64.
  EXPECT_EQ(transmit->largestBytes, 48) << "CAN FD DLC 14";
  EXPECT_EQ(transmit->shortestPeriodTicks, 0) << "events have no period";
  // A remote frame is a classic frame in the CAN FD layouts too.
  const SDescribedMessage* remote = Find(description, TRAFFIC_BUS_CAN, 0, 45, true);
  ASSERT_NE(remote, nullptr);
  EXPECT_FALSE(remote->fd);
  EXPECT_EQ(remote->largestBytes, 8);
  EXPECT_EQ(Find(description, TRAFFIC_BUS_CAN, 0, 45, false), nullptr) << "45 is an extended identifier";

  // Only the CAN channel: its events have at most 7 data bytes (DLC 0 to 7).
  const CTrafficDescription classic(TreeOf({can}));
  EXPECT_EQ(Find(classic, TRAFFIC_BUS_CAN, 0, 0x50, true)->largestBytes, 7);
  EXPECT_EQ(Find(classic, TRAFFIC_BUS_CAN, 0, 0x10, false)->largestBytes, 8);
}

TEST(DbcWriterTest, MessagesSignalsRangesFormatsAndCycleTimes) {
  STrafficChannel can = Can(258);
  can.id = 5;
  // A quote would end a DBC string early and a newline would break its line. The writer puts
  // apostrophes for the quotes and a space for the newline, as the CM_ line checked below shows.
  can.name = "Bus \"A\"\n";
  STrafficChannel fd = Can(259);
  fd.id = 7;
  fd.sampleRate = 3.0;
  const std::string classic = DbcOf(CTrafficDescription(TreeOf({can})), 0, 0);
  EXPECT_TRUE(Holds(classic, "BU_: Channel5\n"));
  EXPECT_TRUE(Holds(classic, "BO_ 16 Periodic1: 8 Channel5\n SG_ Periodic1_Counter : 0|8@1+ (1,0) [0|255] \"\" Vector__XXX\n"));
  // The copy of the draw has room for 24 of its 32 bits in 7 data bytes.
  EXPECT_TRUE(Holds(classic, "BO_ 25 Transmit_25: 7 Channel5\n SG_ Transmit_25_Draw : 0|32@1+ (1,0) [25|25] \"\" Vector__XXX\n"
                             " SG_ Transmit_25_DrawAgain : 32|24@1+ (1,0) [25|25] \"\" Vector__XXX\n"));
  // 2147483728 is 0x50 with bit 31 set, the DBC's mark of an extended identifier: 2147483648 + 80.
  // One identifier serves the draws 50 to 69 here, while a transmit identifier equals its draw and
  // has a range of one value, [25|25].
  EXPECT_TRUE(Holds(classic, "BO_ 2147483728 Data50: 7 Channel5\n SG_ Data50_Draw : 0|32@1+ (1,0) [50|69]"));
  EXPECT_TRUE(Holds(classic, "SG_ Data70_Zero : 32|8@1+ (1,0) [0|0]"));
  // 2147483693 is the extended identifier 45. The empty line straight after the message proves
  // that a remote frame lists no signals.
  EXPECT_TRUE(Holds(classic, "BO_ 2147483693 RemoteExtended_45: 7 Channel5\n\n"));
  EXPECT_TRUE(Holds(classic, "CM_ BU_ Channel5 \"traffic channel 5 'Bus 'A' ' (CAN, 10000 samples per second"));
  EXPECT_TRUE(Holds(classic, "CM_ SG_ 16 Periodic1_Counter \"rolling counter"));
  EXPECT_TRUE(Holds(classic, "on the bus interface can0 of the candump log: channel 5 'X' (CAN)"));
  EXPECT_TRUE(Holds(classic, "Error frames, status events and statistic records are reports of the bus interface"));
  // The cycle time is in milliseconds: 10000 ticks of 100 ns make 1. The 33333333 ticks of the
  // slow CAN FD channel give 3333 further down.
  EXPECT_TRUE(Holds(classic, "BA_ \"GenMsgCycleTime\" BO_ 16 1;\n"));
  // The attribute has four values here: 0 and 1 for classic frames with a standard and an extended
  // identifier, 14 and 15 for the same two in CAN FD.
  EXPECT_TRUE(Holds(classic, "BA_ \"VFrameFormat\" BO_ 16 0;\n"));
  EXPECT_TRUE(Holds(classic, "BA_ \"VFrameFormat\" BO_ 2147483728 1;\n"));
  EXPECT_TRUE(Holds(classic, "BA_ \"BusType\" \"CAN\";\n"));
  EXPECT_FALSE(Holds(classic, "BO_TX_BU_ 16")) << "one sender";

  // A classic and a CAN FD channel: each interface's DBC holds only its own channel, at its own sizes
  // and in its own frame format.
  const CTrafficDescription mixed(TreeOf({can, fd}));
  // In the mixed description 0x10 is one message of 64 bytes with two senders. The DBC must not
  // take over those joined values: it has the 8 bytes and the one sender of its own channel.
  const std::string classicOfMixed = DbcOf(mixed, 0, 0);
  EXPECT_TRUE(Holds(classicOfMixed, "BU_: Channel5\n"));
  EXPECT_TRUE(Holds(classicOfMixed, "BO_ 16 Periodic1: 8 Channel5\n"));
  EXPECT_FALSE(Holds(classicOfMixed, "Channel7"));
  for (const char* fdFormat : {" 14;\n", " 15;\n"}) EXPECT_FALSE(Holds(classicOfMixed, fdFormat)) << "no CAN FD message";
  EXPECT_TRUE(Holds(classicOfMixed, "BA_ \"BusType\" \"CAN\";\n"));
  const std::string fdOfMixed = DbcOf(mixed, 1, 0, "can1");
  EXPECT_TRUE(Holds(fdOfMixed, "BU_: Channel7\n"));
  EXPECT_TRUE(Holds(fdOfMixed, "BO_ 16 Periodic1: 64 Channel7\n"));
  EXPECT_FALSE(Holds(fdOfMixed, "Channel5"));
  EXPECT_TRUE(Holds(fdOfMixed, "BA_ \"VFrameFormat\" BO_ 16 14;\n"));
  EXPECT_TRUE(Holds(fdOfMixed, "BA_ \"VFrameFormat\" BO_ 2147483728 15;\n"));
  EXPECT_TRUE(Holds(fdOfMixed, "BA_ \"VFrameFormat\" BO_ 40 0;\n")) << "remote frames stay classic";
  EXPECT_TRUE(Holds(fdOfMixed, " SG_ Transmit_25_DrawAgain : 32|32@1+")) << "48 bytes hold the whole copy";
  EXPECT_TRUE(Holds(fdOfMixed, "BA_ \"BusType\" \"CAN FD\";\n"));
  // 33333333 ticks are 3333.3 ms, cut to whole milliseconds.
  EXPECT_TRUE(Holds(fdOfMixed, "BA_ \"GenMsgCycleTime\" BO_ 16 3333;\n"));
  EXPECT_TRUE(Holds(fdOfMixed, "on the bus interface can1 of the candump log"));
}

// Each bus channel of a two-channel layout is an interface with a DBC of its own: frame 1 on bus
// channel 0, frame 2 on bus channel 1, the events on both. No signal name twice in a file.
TEST(DbcWriterTest, EachBusChannelOfEachChannelHasItsOwnFramesAndUniqueSignalNames) {
  STrafficChannel one = Can(258);
  one.id = 5;
  STrafficChannel two = Can(265);
  two.id = 7;
  const CTrafficDescription description(TreeOf({one, two}));
  const std::string can0 = DbcOf(description, 0, 0);
  const std::string can1 = DbcOf(description, 1, 0, "can1");
  const std::string can2 = DbcOf(description, 1, 1, "can2");
  EXPECT_TRUE(Holds(can0, "BU_: Channel5\n"));
  EXPECT_TRUE(Holds(can0, "BO_ 17 Periodic2: 4 Channel5\n")) << "the one-channel layout's frame 2";
  EXPECT_TRUE(Holds(can1, "BU_: Channel7\n"));
  EXPECT_TRUE(Holds(can1, "BO_ 16 Periodic1: 64 Channel7\n"));
  // Searched without a newline in front, so comment and attribute lines may not mention the frame
  // either. The space behind keeps out longer identifiers that begin with 17.
  EXPECT_FALSE(Holds(can1, "BO_ 17 "));
  EXPECT_TRUE(Holds(can2, "BO_ 17 Periodic2: 4 Channel7\n"));
  EXPECT_FALSE(Holds(can2, "BO_ 16 "));
  EXPECT_TRUE(Holds(can2, "BO_ 25 Transmit_25: 48 Channel7\n"));
  EXPECT_TRUE(Holds(can2, "on the bus interface can2 of the candump log"));
  for (const std::string* dbc : {&can0, &can1, &can2}) {
    std::vector<std::string> names = SignalNames(*dbc);
    // The lower bound keeps the check for duplicates from passing on an empty list. adjacent_find
    // compares neighbours only, so the names are sorted first.
    EXPECT_GT(names.size(), 20u);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a signal name twice";
  }
  // No interface: a DBC without messages.
  const std::string none = DbcOf(description, CTrafficDescription::npos, 0);
  EXPECT_FALSE(Holds(none, "\nBO_ "));
  EXPECT_TRUE(Holds(none, "BU_:\n"));
  // The interface name goes in front of the extension, or at the end of a path that has none.
  EXPECT_EQ(CDescribeCommand::InterfacePath("out/traffic.dbc", "can1"), "out/traffic.can1.dbc");
  EXPECT_EQ(CDescribeCommand::InterfacePath("traffic", "vcan3"), "traffic.vcan3");
}

TEST(WiresharkProfileWriterTest, SignalPdusWithTheirSignalsAndBindings) {
  STrafficChannel can = Can(265);
  STrafficChannel flexRay = FlexRay(266);
  flexRay.id = 103;
  const CTrafficDescription description(TreeOf({can, flexRay}));
  EXPECT_TRUE(Holds(ProfileFile(description, "preferences"), "\nsignal_pdu.payload_dissector_activated: TRUE\n"));
  const std::string identifiers = ProfileFile(description, "Signal_PDU_identifiers");
  // Identifiers are hexadecimal without a prefix. Bit 31 marks an extended CAN identifier and bit
  // 30 a FlexRay one, so the 0x50 of each bus stays apart: 80000050 and 40000050.
  EXPECT_TRUE(Holds(identifiers, "\n\"10\",\"CAN_Periodic1\"\n"));
  EXPECT_TRUE(Holds(identifiers, "\n\"80000050\",\"CAN_Data50\"\n"));
  EXPECT_TRUE(Holds(identifiers, "\n\"4000000d\",\"FlexRay_Periodic2\"\n"));
  const std::string signals = ProfileFile(description, "Signal_PDU_signal_list");
  // 19 is 25 in hexadecimal. The 2 is the number of signals in the message and the 0 this signal's
  // place among them; the copy has place 1.
  EXPECT_TRUE(Holds(signals, "\n\"19\",\"2\",\"0\",\"Transmit_25_Draw\",\"can_transmit_25_draw\",\"uint\",\"FALSE\",\"32\",\"32\",\"1.0\","
                             "\"0.0\",\"FALSE\",\"-1\",\"FALSE\",\"FALSE\",\"FALSE\",\"FALSE\"\n"));
  EXPECT_TRUE(Holds(signals, "\n\"19\",\"2\",\"1\",\"Transmit_25_DrawAgain\",\"can_transmit_25_drawagain\",\"uint\",\"FALSE\",\"32\",\"32\","));
  // The FlexRay name has the identifier in decimal: 0x70 is 112.
  EXPECT_TRUE(Holds(signals, "\n\"40000070\",\"2\",\"1\",\"Data112_Zero\",\"flexray_data112_zero\",\"uint\",\"FALSE\",\"8\",\"8\","));
  EXPECT_FALSE(Holds(signals, "Remote")) << "remote frames carry no signal";
  const std::string can0 = ProfileFile(description, "Signal_PDU_Binding_CAN");
  EXPECT_TRUE(Holds(can0, "\n\"80000050\",\"0\",\"80000050\"\n"));
  EXPECT_TRUE(Holds(can0, "\n\"11\",\"0\",\"11\"\n"));
  const std::string flexRayBindings = ProfileFile(description, "Signal_PDU_Binding_FlexRay");
  // The first field is the FlexRay channel, 0 for A and 1 for B, and the third the frame
  // identifier in hexadecimal, 12 being c. The last field leads to the entry 4000000c of the
  // identifier list.
  EXPECT_TRUE(Holds(flexRayBindings, "\n\"0\",\"0\",\"c\",\"4000000c\"\n"));
  EXPECT_TRUE(Holds(flexRayBindings, "\n\"1\",\"0\",\"d\",\"4000000d\"\n"));
  EXPECT_TRUE(Holds(flexRayBindings, "\n\"1\",\"0\",\"50\",\"40000050\"\n")) << "events on channel B";
  EXPECT_FALSE(Holds(flexRayBindings, "\n\"1\",\"0\",\"c\",")) << "frame 1 runs on channel A only";
}

}  // namespace
