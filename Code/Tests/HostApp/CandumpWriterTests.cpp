/*
 * Checks the text that candump log output makes of CAN and CAN FD records, and the interface names
 * its lines carry. A channel catalog gives the interface list, and the writer takes both and turns
 * a record, its channel and a time base into at most one line on a string stream. The tests
 * compare that text whole, so an extra, missing or reordered line fails too. Single records go
 * through one helper with a catalog of their own; the later tests build larger catalogs, where
 * numbering depends on which channels are present, and check which lists of user names are
 * refused.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "CandumpWriter.h"
#include "HostError.h"
#include "RecordBuilders.h"

namespace {

// The identifiers rise from 20 to 23 on purpose: interfaces are numbered by them, so changing one
// moves the canN names expected below. The names 'CAN-1' and 'CAN FD dual-1' are also quoted in an
// expected error message.
const SChannel kCan = MakeChannel(20, "CAN-1", EChannelLayout::Can, 16);
const SChannel kCanDual = MakeChannel(21, "CAN dual-1", EChannelLayout::Can, 16, true);
const SChannel kCanFd = MakeChannel(22, "CAN FD-1", EChannelLayout::CanFd, 72);
const SChannel kCanFdDual = MakeChannel(23, "CAN FD dual-1", EChannelLayout::CanFd, 72, true);

// Time stamps: the start is at 1,000,000 ticks of 100 ns; its wall-clock time 1970-01-01 00:00:00 in
// the frame tests, so that the lines show the distance from the start.
constexpr int64_t kStart = 1000000;
// Ten ticks make one microsecond, the last digit a candump time shows.
constexpr double kTicksPerSecond = 10000000.0;

// The line of one record of a configuration of that channel alone, which keeps the names can0 and can1.
std::string Line(const SChannel& channel, int64_t ticks, const std::vector<uint8_t>& record, int64_t wallClockStart = 0) {
  // With no other channel in the catalog, a one-bus channel is can0 and a two-bus channel is can0
  // and can1, whatever its identifier.
  const CChannelCatalog catalog({channel});
  const CBusInterfaces interfaces(catalog);
  std::ostringstream out;
  CCandumpWriter writer(out, catalog, interfaces);
  writer.Write(channel, MakeSample(channel.id, ticks, record), CTimeBase(kStart, kTicksPerSecond, wallClockStart));
  // Flushed before the stream is read, so that the result does not depend on what the writer still
  // holds back.
  writer.Flush();
  return out.str();
}

// Bit 31 of the identifier selects the extended form: 0x80000070 prints as the eight digits
// 00000070, while 0x10 prints as the three digits 010. Data is cut to the record's length, so
// length 0 prints nothing after '#' although the record holds 0xFF. An error frame gives one fixed
// line: its own identifier 0x123 and bytes 9, 9, 9 do not appear.
TEST(CandumpWriterTest, WritesEachFrameKindAsCandumpLogLines) {
  struct {
    const char* what;
    // A reference, so the channels must outlive the table.
    const SChannel& channel;
    std::vector<uint8_t> record;
    // The whole line with its newline. Every case is written at kStart with wall clock 0, hence
    // the zero time.
    const char* line;
  } cases[] = {
      {"data, standard identifier", kCan, CanRecord(8, 0x01, 8, {1, 0, 0, 0, 0, 0, 0, 0xAB}, 0x10),
       "(0000000000.000000) can0 010#01000000000000AB\n"},
      {"data, extended identifier", kCan, CanRecord(8, 0x01, 3, {0x4B, 0, 0}, 0x80000070),
       "(0000000000.000000) can0 00000070#4B0000\n"},
      {"data of length 0", kCan, CanRecord(8, 0x01, 0, {0xFF}, 0x7FF), "(0000000000.000000) can0 7FF#\n"},
      {"transmit like data", kCan, CanRecord(8, 0x02, 4, {0x19, 0, 0, 0}, 0x19),
       "(0000000000.000000) can0 019#19000000\n"},
      {"remote with its DLC", kCan, CanRecord(8, 0x08, 5, {}, 0x2A), "(0000000000.000000) can0 02A#R5\n"},
      {"remote, extended", kCan, CanRecord(8, 0x08, 0, {}, 0x8000002D), "(0000000000.000000) can0 0000002D#R0\n"},
      {"error frame", kCan, CanRecord(8, 0x04, 3, {9, 9, 9}, 0x123),
       "(0000000000.000000) can0 20000088#0000000000000000\n"},
      {"second bus channel", kCanDual, CanRecord(8, 0x01, 4, {7, 0, 0, 0}, 0x11, 1),
       "(0000000000.000000) can1 011#07000000\n"},
      {"CAN FD, DLC 4", kCanFd, CanRecord(64, 0x41, 4, {1, 2, 3, 4}, 0x11),
       "(0000000000.000000) can0 011##001020304\n"},
      {"CAN FD error frame", kCanFdDual, CanRecord(64, 0x44, 12, {}, 0, 1),
       "(0000000000.000000) can1 20000088#0000000000000000\n"},
      {"CAN FD remote: a classic remote frame, its DLC capped at 8", kCanFd, CanRecord(64, 0x48, 13, {}, 0x2B),
       "(0000000000.000000) can0 02B#R8\n"},
  };
  for (const auto& test : cases) EXPECT_EQ(Line(test.channel, kStart, test.record), test.line) << test.what;
}

TEST(CandumpWriterTest, CanFdDlcStandsForItsDataLength) {
  // Up to 8 the code is the length itself; above that it stands for a larger one.
  const struct {
    uint8_t dlc;
    std::size_t bytes;
  } lengths[] = {{8, 8}, {9, 12}, {10, 16}, {11, 20}, {12, 24}, {13, 32}, {14, 48}, {15, 64}};
  for (const auto& length : lengths) {
    const std::string line = Line(kCanFd, kStart, CanRecord(64, 0x41, length.dlc, {0xEE}, 0x10));
    // After '##' comes one flags digit, 0, then the data. For DLC 9, 12 bytes: EE and (12 - 1) * 2
    // = 22 zeros, since the record sets the first byte only.
    const std::string expected = "(0000000000.000000) can0 010##0EE" + std::string((length.bytes - 1) * 2, '0') + "\n";
    EXPECT_EQ(line, expected) << "DLC " << static_cast<int>(length.dlc);
  }
}

// An empty string means that no line at all is written, not even a blank one.
TEST(CandumpWriterTest, LeavesOutWhatTheFormatCannotCarry) {
  EXPECT_EQ(Line(kCan, kStart, CanRecord(8, 0x00, 0, {}, 0, -1, 0x700)), "") << "status";
  std::vector<uint8_t> statistic(16, 0);
  // 0x60 shares bit 0x40 with the CAN FD frames above (0x41, 0x44, 0x48) but has none of their low
  // bits, which tell the frame kinds apart.
  statistic[0] = 0x60;
  EXPECT_EQ(Line(kCanFd, kStart, statistic), "") << "statistic";
  const SChannel number = MakeChannel(3, "Sawtooth-1", EChannelLayout::Double, 8);
  EXPECT_EQ(Line(number, kStart, std::vector<uint8_t>(8, 0)), "") << "a number channel";
  const SChannel flexRay = MakeChannel(30, "FlexRay-1", EChannelLayout::FlexRay, 272);
  EXPECT_EQ(Line(flexRay, kStart, FlexRayRecord(1, 8, {1}, 12, 0)), "") << "FlexRay";
}

TEST(CandumpWriterTest, TimeIsTheStartsWallClockPlusTheTicksSinceWithSixFractionDigits) {
  const std::vector<uint8_t> frame = CanRecord(8, 0x01, 1, {0x55}, 0x10);
  // 2026-12-25 14:00:00.250000 UTC.
  constexpr int64_t kWallClockStart = 1798207200LL * 10000000 + 2500000;
  EXPECT_EQ(Line(kCan, kStart, frame, kWallClockStart), "(1798207200.250000) can0 010#55\n");
  // Nine ticks are 900 ns, short of the next microsecond, so the digits stay; the tenth tick moves
  // them.
  EXPECT_EQ(Line(kCan, kStart + 9, frame, kWallClockStart), "(1798207200.250000) can0 010#55\n") << "rounded down";
  EXPECT_EQ(Line(kCan, kStart + 10, frame, kWallClockStart), "(1798207200.250001) can0 010#55\n");
  // 0.75 s on top of the start's 0.25 s must carry into the seconds.
  EXPECT_EQ(Line(kCan, kStart + 7500000, frame, kWallClockStart), "(1798207201.000000) can0 010#55\n");
  // 1234.5678901 s after a start at wall clock 0: the seventh digit is dropped. The tick count
  // does not fit in 32 bits, so narrower arithmetic would show here.
  EXPECT_EQ(Line(kCan, kStart + 12345678901, frame), "(0000001234.567890) can0 010#55\n");
}

// Several channels of every layout: each bus channel of each channel is an interface of its own, in
// the order of the channel identifiers (not of the catalog's construction), the user's names in place
// of the default ones. Inactive channels and FlexRay channels take none.
TEST(CandumpWriterTest, EachBusChannelOfEachChannelIsAnInterfaceOfItsOwn) {
  SChannel inactive = MakeChannel(25, "CAN off", EChannelLayout::Can, 16);
  // Identifier 25 lies between 24 and 26, so if this channel took an interface, secondCan would no
  // longer be can6.
  inactive.validAndActive = false;
  const SChannel secondCan = MakeChannel(26, "CAN-2", EChannelLayout::Can, 16);
  const SChannel secondFdDual = MakeChannel(27, "CAN FD dual-2", EChannelLayout::CanFd, 72, true);
  const SChannel flexRay = MakeChannel(24, "FlexRay-1", EChannelLayout::FlexRay, 272);
  // Deliberately out of identifier order: numbering by position would make secondFdDual can0
  // instead of can7.
  const CChannelCatalog catalog({secondFdDual, kCanFdDual, kCan, inactive, kCanDual, flexRay, kCanFd, secondCan});
  const struct {
    const SChannel& channel;
    uint8_t busChannel;
    const char* name;  // by default
    const char* named;      // with the user's names
  } cases[] = {
      {kCan, 0, "can0", "vcan0"},         {kCanDual, 0, "can1", "vcan1"},       {kCanDual, 1, "can2", "slcan0"},
      {kCanFd, 0, "can3", "fd0"},         {kCanFdDual, 0, "can4", "fd1"},       {kCanFdDual, 1, "can5", "fd2"},
      {secondCan, 0, "can6", "can_9"},    {secondFdDual, 0, "can7", "x.y"},     {secondFdDual, 1, "can8", "z-1"},
  };
  // In the order of the cases above, one per interface; its size, 9, is also the count expected of
  // the list.
  const std::vector<std::string> names = {"vcan0", "vcan1", "slcan0", "fd0", "fd1", "fd2", "can_9", "x.y", "z-1"};
  for (const bool named : {false, true}) {
    // An empty list asks for the default names and is not refused as a wrong count.
    const CBusInterfaces interfaces(catalog, named ? names : std::vector<std::string>());
    ASSERT_EQ(interfaces.List().size(), names.size());
    std::ostringstream out;
    CCandumpWriter writer(out, catalog, interfaces);
    std::string expected;
    for (const auto& test : cases) {
      const bool fd = test.channel.layout == EChannelLayout::CanFd;
      // -1 is passed for a channel with a single bus channel, whose record names none.
      const int channelByte = test.channel.twoBusChannels ? test.busChannel : -1;
      writer.Write(test.channel, MakeSample(test.channel.id, kStart, CanRecord(fd ? 64 : 8, fd ? 0x41 : 0x01, 1, {7}, 0x11, channelByte)),
                   CTimeBase(kStart, kTicksPerSecond, 0));
      expected += std::string("(0000000000.000000) ") + (named ? test.named : test.name) + (fd ? " 011##007\n" : " 011#07\n");
    }
    // A bus channel that the layout does not have, an inactive channel and a FlexRay channel name none.
    writer.Write(kCanDual, MakeSample(kCanDual.id, kStart, CanRecord(8, 0x01, 1, {7}, 0x11, 2)), CTimeBase(kStart, kTicksPerSecond, 0));
    // Nothing was added to the expected text for this record or the one before it, so a line for
    // either fails the comparison below.
    writer.Write(inactive, MakeSample(inactive.id, kStart, CanRecord(8, 0x01, 1, {7}, 0x11)), CTimeBase(kStart, kTicksPerSecond, 0));
    writer.Flush();
    EXPECT_EQ(out.str(), expected) << (named ? "named" : "default names");
  }
  const CBusInterfaces defaults(catalog);
  for (const auto& test : cases) {
    // Find takes the channel's index in the catalog, not its identifier, so IndexOf has to
    // translate first.
    const SBusInterface* busInterface = defaults.Find(catalog.IndexOf(test.channel.id), test.busChannel);
    ASSERT_NE(busInterface, nullptr) << test.name;
    EXPECT_EQ(busInterface->name, test.name);
    EXPECT_EQ(busInterface->channelId, test.channel.id);
  }
  // The names of both bus channels, joined by a comma and a space; a channel without interfaces
  // gives an empty string.
  EXPECT_EQ(defaults.NamesOf(catalog.IndexOf(kCanFdDual.id)), "can4, can5");
  EXPECT_EQ(defaults.NamesOf(catalog.IndexOf(flexRay.id)), "");
}

// One name per interface, refused otherwise with how many it takes and which channel each one is.
TEST(CandumpWriterTest, NamesOfAnotherCountAreRefusedWithTheInterfacesTheyWouldName) {
  // One interface for channel 20 and two for channel 23 make three.
  const CChannelCatalog catalog({kCan, kCanFdDual});
  try {
    CBusInterfaces(catalog, {"a", "b"});
    // Reached only when the constructor does not throw; without it, accepted names would let the
    // test pass.
    FAIL() << "two names for three interfaces";
  } catch (const CHostError& error) {
    EXPECT_EQ(error.Code(), EExitCode::Usage);
    // Compared whole: the message repeats the names given, both counts, and each interface under
    // its default name. Only channels with two bus channels have the bus channel spelled out.
    EXPECT_EQ(std::string(error.what()),
              "--candump-names a,b: 2 interfaces named, but the configuration's CAN and CAN FD channels have 3 "
              "interfaces: give one name for each, in this order:\n"
              "  can0: channel 20 'CAN-1' (CAN)\n"
              "  can1: bus channel 0 of channel 23 'CAN FD dual-1' (CAN FD, two bus channels)\n"
              "  can2: bus channel 1 of channel 23 'CAN FD dual-1' (CAN FD, two bus channels)");
  }
  EXPECT_THROW(CBusInterfaces(catalog, {"a", "b", "c", "d"}), CHostError);
  // The count is right here, so it is the repeated name alone that is refused.
  EXPECT_THROW(CBusInterfaces(catalog, {"a", "b", "a"}), CHostError) << "a name twice";
  EXPECT_EQ(CBusInterfaces(catalog, {"a", "b", "c"}).List().back().name, "c");
  // The FlexRay module makes a FlexRay channel of every node, one with a CAN bus format too: no interface.
  SNodeInfo canFormatBelowFlexRay;
  canFormatBelowFlexRay.id = 31;
  canFormatBelowFlexRay.isChannel = true;
  canFormatBelowFlexRay.busFormat = 258;
  constexpr uint16_t kModuleTypeFlexRay = 4;
  // The module type decides the layout, ahead of the node's bus format 258, which the next check
  // confirms.
  const CChannelCatalog none({MakeChannel(30, "FlexRay-1", EChannelLayout::FlexRay, 272),
                              CChannelCatalog::Describe(canFormatBelowFlexRay, kModuleTypeFlexRay)});
  EXPECT_EQ(none.Channels()[1].layout, EChannelLayout::FlexRay);
  EXPECT_TRUE(CBusInterfaces(none).List().empty());
  // With no interfaces to name, even a single name is one too many.
  EXPECT_THROW(CBusInterfaces(none, {"can0"}), CHostError);
}

}  // namespace
