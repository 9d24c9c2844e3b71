/*
 * Feeds hand-built records to the pcapng writer, takes the bytes from a string stream and parses
 * them back with a small reader kept here. Blocks cuts the bytes into blocks, PacketOf decodes a
 * packet block, and Options decodes the option list that ends a block. The fixture holds a catalog
 * of five channels, and its Write helper passes one record through a fresh writer and returns the
 * packets found. Expected interface numbers follow from the catalog's order by identifier, so a
 * changed channel there shifts them in several tests.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "PcapngWriter.h"
#include "RecordBuilders.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian: 4D 3C 2B 1A reads as 0x1A2B3C4D. The casts come before the shifts because a byte
// promotes to int, where a top byte of 0x80 or more would not fit after << 24. The caller makes
// sure that four bytes follow at.
uint32_t Le32(const Bytes& bytes, std::size_t at) {
  return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

struct SBlock {
  uint32_t type;
  // Offsets into the body are the block's own offsets minus 8; the body has 12 bytes fewer than
  // the block's length field says.
  Bytes body;  // between the leading length and the trailing one
};

// Reads the blocks back, checking that both length fields of every block agree.
std::vector<SBlock> Blocks(const std::string& file) {
  const Bytes bytes(file.begin(), file.end());
  std::vector<SBlock> blocks;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const uint32_t length = Le32(bytes, at + 4);
    EXPECT_EQ(length % 4, 0u);
    EXPECT_EQ(Le32(bytes, at + length - 4), length);
    blocks.push_back({Le32(bytes, at), Bytes(bytes.begin() + at + 8, bytes.begin() + at + length - 4)});
    // The length counts the whole block with its type and both length fields, so adding it lands
    // on the next block's type.
    at += length;
  }
  return blocks;
}

// The options of a block from offset at on: code to value.
std::map<int, std::string> Options(const Bytes& body, std::size_t at) {
  // Keyed by code, so of a repeated option the last one stays. A body with fewer than four bytes
  // from at on gives an empty map.
  std::map<int, std::string> options;
  while (at + 4 <= body.size()) {
    const int code = body[at] | (body[at + 1] << 8);
    const std::size_t length = body[at + 2] | (body[at + 3] << 8);
    if (code == 0) break;
    options[code] = std::string(body.begin() + at + 4, body.begin() + at + 4 + length);
    // The length field leaves out the padding to four bytes: a value of 5 bytes moves on by 4 + 8
    // = 12.
    at += 4 + (length + 3) / 4 * 4;
  }
  return options;
}

// Option codes and epb_flags directions of the pcapng format, pinned here as the format numbers them.
constexpr int kShbHardware = 2;
constexpr int kShbOs = 3;
constexpr int kShbUserApplication = 4;
constexpr int kIfName = 2;
constexpr int kIfDescription = 3;
constexpr int kIfTsResolution = 9;
// Option codes count per block type: 2 is the hardware in a section header, the name in an
// interface block and the flags in a packet block.
constexpr int kEpbFlags = 2;
// The direction sits in the lowest two bits of epb_flags. The tests compare the whole word, so the
// other bits must be 0.
constexpr uint32_t kInbound = 1;
constexpr uint32_t kOutbound = 2;

// An enhanced packet block: interface, time stamp, the packet's data and its epb_flags.
struct SPacket {
  uint32_t interface;
  uint64_t time;
  Bytes data;
  uint32_t flags;
};

// Fixed fields of the body: interface at 0, time at 4 and 8, captured length at 12, original
// length at 16, data from 20.
SPacket PacketOf(const SBlock& block) {
  EXPECT_EQ(block.type, 6u);
  const uint32_t captured = Le32(block.body, 12);
  // Equal lengths mean that the packet was stored uncut.
  EXPECT_EQ(Le32(block.body, 16), captured);
  // The high word comes first, although each word in itself is little-endian.
  const uint64_t time = (static_cast<uint64_t>(Le32(block.body, 4)) << 32) | Le32(block.body, 8);
  // The options begin after the padded data: 11 captured bytes take 12, which puts them at 32.
  const std::map<int, std::string> options = Options(block.body, 20 + (captured + 3) / 4 * 4);
  // A missing option becomes an empty string, which fails the size check below and yields flags of
  // 0 without reading past its end.
  const std::string flags = options.count(kEpbFlags) != 0 ? options.at(kEpbFlags) : std::string();
  EXPECT_EQ(flags.size(), 4u) << "epb_flags";
  const Bytes flagBytes(flags.begin(), flags.end());
  return {Le32(block.body, 0), time, Bytes(block.body.begin() + 20, block.body.begin() + 20 + captured),
          flagBytes.size() == 4 ? Le32(flagBytes, 0) : 0};
}

// In the order application, operating system, hardware, which is the reverse of their option codes
// 4, 3 and 2.
const SPcapngSection kSection = {"qorhost 9.9", "TestOS 1.0", "Demo system"};

class PcapngWriterTest : public testing::Test {
 protected:
  // Handed over out of identifier order. The interfaces are expected by identifier: 0 for channel
  // 20, 1 for 22, 2 and 3 for the two bus channels of 24, 4 for 30, and none for 3.
  PcapngWriterTest()
      : catalog({MakeChannel(30, "FlexRay-1", EChannelLayout::FlexRay, 272), MakeChannel(3, "Sine", EChannelLayout::Double, 8),
                 MakeChannel(22, "CAN FD-1", EChannelLayout::CanFd, 72), MakeChannel(20, "CAN-1", EChannelLayout::Can, 16),
                 MakeChannel(24, "CAN FD dual-1", EChannelLayout::CanFd, 72, true)}) {}

  // The packet that one record becomes, or none. The start's wall-clock time is 1970-01-01 00:00:00
  // unless given, so that the time stamps show the distance from the start.
  std::vector<SPacket> Write(uint32_t channelId, int64_t ticks, const Bytes& record, int64_t wallClockStart = 0) {
    std::ostringstream out;
    CPcapngWriter writer(out, catalog, CBusInterfaces(catalog), kSection);
    const SChannel& channel = catalog.Channels()[catalog.IndexOf(channelId)];
    // At 10,000,000 ticks per second one tick is 100 ns, the unit of the file's time stamps, so
    // ticks carry over one to one.
    writer.Write(channel, MakeSample(channelId, ticks, record), CTimeBase(kStart, 10000000.0, wallClockStart));
    // Has to come before out.str(), so that nothing the writer may still hold is missed.
    writer.Flush();
    std::vector<SPacket> packets;
    for (const SBlock& block : Blocks(out.str())) {
      // Section and interface blocks are passed over, so an empty result means that the record was
      // left out.
      if (block.type == 6) packets.push_back(PacketOf(block));
    }
    return packets;
  }

  // Not zero, so that a writer which failed to subtract the start would show: tick 7000025 must
  // give 25.
  static constexpr int64_t kStart = 7000000;
  CChannelCatalog catalog;
};

TEST_F(PcapngWriterTest, StartsWithASectionHeaderAndOneInterfacePerBusChannel) {
  std::ostringstream out;
  // Four names for the four CAN bus channels, used up in interface order; the FlexRay interface
  // takes none.
  CPcapngWriter writer(out, catalog, CBusInterfaces(catalog, {"vcan0", "vcan1", "fd0", "fd1"}), kSection);
  writer.Flush();
  const std::vector<SBlock> blocks = Blocks(out.str());
  // One section header and five interfaces. It must be an ASSERT, as the loop below indexes up to
  // blocks[5].
  ASSERT_EQ(blocks.size(), 6u);
  EXPECT_EQ(blocks[0].type, 0x0A0D0D0Au);
  EXPECT_EQ(Le32(blocks[0].body, 0), 0x1A2B3C4Du);
  // Two 16-bit fields read as one word: major 1 in the low half, minor 0 in the high half.
  EXPECT_EQ(Le32(blocks[0].body, 4), 1u) << "version 1.0";
  // The options follow the magic (4 bytes), the version (4) and the section length (8).
  const std::map<int, std::string> section = Options(blocks[0].body, 16);
  EXPECT_EQ(section.at(kShbUserApplication), "qorhost 9.9");
  EXPECT_EQ(section.at(kShbOs), "TestOS 1.0");
  EXPECT_EQ(section.at(kShbHardware), "Demo system");
  // By identifier: CAN-1 (20), CAN FD-1 (22), both bus channels of CAN FD dual-1 (24), FlexRay-1
  // (30); the number channel has none. Named for the channel and its bus channel; the description
  // gives the candump log's name of the interface too.
  const struct {
    // 227 is the registered link type of SocketCAN frames, 210 that of FlexRay.
    uint16_t linkType;
    const char* name;
    const char* description;
  } interfaces[] = {
      {227, "CAN-1/can0", "CAN: bus channel 0 of channel 20 \"CAN-1\", candump interface vcan0"},
      {227, "CAN FD-1/can0", "CAN FD: bus channel 0 of channel 22 \"CAN FD-1\", candump interface vcan1"},
      {227, "CAN FD dual-1/can0",
       "CAN FD, two bus channels: bus channel 0 of channel 24 \"CAN FD dual-1\", candump interface fd0"},
      {227, "CAN FD dual-1/can1",
       "CAN FD, two bus channels: bus channel 1 of channel 24 \"CAN FD dual-1\", candump interface fd1"},
      {210, "FlexRay-1", "FlexRay, channels A and B: channel 30 \"FlexRay-1\""},
  };
  for (std::size_t i = 0; i < 5; ++i) {
    const SBlock& block = blocks[1 + i];
    EXPECT_EQ(block.type, 1u);
    EXPECT_EQ(block.body[0] | (block.body[1] << 8), interfaces[i].linkType);
    const std::map<int, std::string> options = Options(block.body, 8);
    EXPECT_EQ(options.at(kIfName), interfaces[i].name);
    EXPECT_EQ(options.at(kIfDescription), interfaces[i].description);
    // The value is a negative power of ten: 7 stands for 10^-7 s.
    EXPECT_EQ(options.at(kIfTsResolution), std::string(1, '\x07')) << "time stamps in 100 ns";
  }
}

TEST_F(PcapngWriterTest, ANameLongerThanAnOptionHoldsIsCutAndTheBlocksStayWhole) {
  // An option's length field has 16 bits, so 65535 bytes is the most it can state. A FlexRay
  // interface is named for the channel alone, with no bus channel suffix, so the cut name is all
  // n.
  const CChannelCatalog longName({MakeChannel(20, std::string(70000, 'n'), EChannelLayout::FlexRay, 272)});
  std::ostringstream out;
  CPcapngWriter writer(out, longName, CBusInterfaces(longName), kSection);
  writer.Flush();
  const std::vector<SBlock> blocks = Blocks(out.str());
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(Options(blocks[1].body, 8).at(kIfName), std::string(65535, 'n'));
}

TEST_F(PcapngWriterTest, EachBusChannelsFramesGoToItsInterface) {
  const std::vector<SPacket> first = Write(24, kStart, CanRecord(64, 0x41, 1, {5}, 0x10, 0));
  const std::vector<SPacket> second = Write(24, kStart, CanRecord(64, 0x41, 1, {5}, 0x10, 1));
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[0].interface, 2u);
  EXPECT_EQ(second[0].interface, 3u);
  EXPECT_TRUE(Write(24, kStart, CanRecord(64, 0x41, 1, {5}, 0x10, 2)).empty()) << "no bus channel 2";
}

TEST_F(PcapngWriterTest, TimeStampsAreTheStartsWallClockPlusTheTicksSince) {
  // 2026-12-25 14:00:00.250000 UTC in 100 ns units.
  constexpr int64_t kWallClockStart = 1798207200LL * 10000000 + 2500000;
  const Bytes frame = CanRecord(8, 0x01, 1, {0x55}, 0x10);
  // In 100 ns units the wall clock is about 1.8e16, above 2^53, where a double holds even numbers
  // only. The stamps for the second and third ticks are odd, so arithmetic in double would fail
  // here.
  for (const int64_t ticks : {kStart, kStart + 1, kStart + 123456789}) {
    const std::vector<SPacket> packets = Write(20, ticks, frame, kWallClockStart);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].time, static_cast<uint64_t>(kWallClockStart + ticks - kStart)) << ticks;
  }
}

TEST_F(PcapngWriterTest, TransmitFramesAreOutboundAndTheOthersInbound) {
  const struct {
    const char* what;
    uint32_t channel;
    Bytes record;
    uint32_t flags;
  } cases[] = {
      {"CAN data", 20, CanRecord(8, 0x01, 1, {1}, 0x10), kInbound},
      {"CAN transmit", 20, CanRecord(8, 0x02, 1, {1}, 0x19), kOutbound},
      {"CAN error: no link-layer error bit, the frame's error flag tells it", 20, CanRecord(8, 0x04, 0, {}, 0), kInbound},
      {"CAN remote", 20, CanRecord(8, 0x08, 2, {}, 0x2A), kInbound},
      {"CAN FD transmit", 22, CanRecord(64, 0x42, 1, {1}, 0x19), kOutbound},
      {"FlexRay data", 30, FlexRayRecord(0x01, 2, {1, 2}, 12, 0), kInbound},
      {"FlexRay transmit", 30, FlexRayRecord(0x02, 2, {1, 2}, 12, 1), kOutbound},
  };
  for (const auto& test : cases) {
    const std::vector<SPacket> packets = Write(test.channel, kStart, test.record);
    ASSERT_EQ(packets.size(), 1u) << test.what;
    EXPECT_EQ(packets[0].flags, test.flags) << test.what;
  }
}

// A classic frame has 16 bytes: identifier with flags in big-endian order, length, three more
// header bytes, then eight data bytes padded with zeros. The top bits flag extended (0x80), remote
// (0x40) and error (0x20). An error frame drops the record's identifier 0x55 for the error classes
// 0x08 | 0x80 = 0x88 and has length 8.
TEST_F(PcapngWriterTest, CanFramesBecomeSocketCanFramesWithTheirFlags) {
  struct {
    const char* what;
    uint32_t channel;
    Bytes record;
    Bytes frame;
  } cases[] = {
      {"data, standard identifier", 20, CanRecord(8, 0x01, 2, {0xAA, 0xBB}, 0x123),
       {0x00, 0x00, 0x01, 0x23, 2, 0, 0, 0, 0xAA, 0xBB, 0, 0, 0, 0, 0, 0}},
      {"transmit, extended identifier", 20, CanRecord(8, 0x02, 1, {0x1E}, 0x8000001E),
       {0x80, 0x00, 0x00, 0x1E, 1, 0, 0, 0, 0x1E, 0, 0, 0, 0, 0, 0, 0}},
      {"remote: RTR and the requested length, no data", 20, CanRecord(8, 0x08, 5, {9, 9, 9, 9, 9}, 0x2A),
       {0x40, 0x00, 0x00, 0x2A, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"error: ERR with protocol violation and bus error", 20, CanRecord(8, 0x04, 0, {}, 0x55),
       {0x20, 0x00, 0x00, 0x88, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"CAN FD error frame: a classic one", 22, CanRecord(64, 0x44, 11, {}, 0),
       {0x20, 0x00, 0x00, 0x88, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& test : cases) {
    const std::vector<SPacket> packets = Write(test.channel, kStart + 25, test.record);
    ASSERT_EQ(packets.size(), 1u) << test.what;
    EXPECT_EQ(packets[0].interface, test.channel == 20 ? 0u : 1u) << test.what;
    EXPECT_EQ(packets[0].time, 25u) << test.what;
    EXPECT_EQ(packets[0].data, test.frame) << test.what;
  }
}

// DLC 9 stands for 12 bytes, so the length says 12 though the record sets only three; the rest are
// zeros. 0x04 is the FDF flag.
TEST_F(PcapngWriterTest, CanFdFramesCarryFdfAndTheLengthOfTheirDlc) {
  const std::vector<SPacket> packets = Write(22, kStart, CanRecord(64, 0x41, 9, {1, 2, 3}, 0x80000050));
  ASSERT_EQ(packets.size(), 1u);
  Bytes frame = {0x80, 0x00, 0x00, 0x50, 12, 0x04, 0, 0, 1, 2, 3};
  // Eight header bytes and the full 64 data bytes, whatever the length says.
  frame.resize(72, 0);
  EXPECT_EQ(packets[0].data, frame);
}

TEST_F(PcapngWriterTest, FlexRayFramesGetTheMeasurementAndFrameHeaders) {
  // Channel B, data frame 12 with 3 payload bytes: 2 words, the third byte padded. Header CRC of
  // (sync 0, startup 0, frame 12, 2 words) = 0x399.
  const std::vector<SPacket> packets = Write(30, kStart + 10000000, FlexRayRecord(0x01, 3, {1, 2, 3}, 12, 1));
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].interface, 4u);
  EXPECT_EQ(packets[0].time, 10000000u);
  // 0x81 is channel B (0x80) with type 1, a frame; the next byte holds no error flags. The five
  // header bytes pack 5 indicator bits, 11 of identifier, 7 of length in words, 11 of CRC and 6 of
  // cycle. Length 2 and CRC 0x399 thus give 04 E6 40, with cycle 0.
  EXPECT_EQ(packets[0].data, (Bytes{0x81, 0x00, 0x20, 0x0C, 0x04, 0xE6, 0x40, 1, 2, 3, 0}));

  const std::vector<SPacket> empty = Write(30, kStart, FlexRayRecord(0x02, 0, {}, 0x70, 0));
  ASSERT_EQ(empty.size(), 1u);
  // Channel A, transmit frame 0x70 without payload; header CRC 0x7F2.
  EXPECT_EQ(empty[0].data, (Bytes{0x01, 0x00, 0x20, 0x70, 0x01, 0xFC, 0x80}));
}

// The last argument counts 16-bit words, not bytes. The fixed value checks the CRC apart from the
// packing of the frame header.
TEST_F(PcapngWriterTest, FlexRayHeaderCrcMatchesAPublishedExample) {
  // Frame 9 with 16 payload words, neither sync nor startup frame.
  EXPECT_EQ(CPcapngWriter::FlexRayHeaderCrc(false, false, 9, 16), 0x3FC);
}

TEST_F(PcapngWriterTest, LeavesOutWhatTheLinkTypesCannotCarry) {
  EXPECT_TRUE(Write(20, kStart, CanRecord(8, 0x00, 0, {}, 0, -1, 0x700)).empty()) << "status";
  Bytes statistic(16, 0);
  // The first byte is the record's kind; 0x20 is none of the kinds that become frames above.
  statistic[0] = 0x20;
  EXPECT_TRUE(Write(20, kStart, statistic).empty()) << "statistic";
  EXPECT_TRUE(Write(3, kStart, Bytes(8, 0)).empty()) << "a number channel";
}

}  // namespace
