#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "PcapngWriter.h"
#include "RecordBuilders.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Le32(const Bytes& bytes, std::size_t at) {
  return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

struct SBlock {
  uint32_t type;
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
    at += length;
  }
  return blocks;
}

// An enhanced packet block: interface, time stamp, and the packet's data.
struct SPacket {
  uint32_t interface;
  uint64_t time;
  Bytes data;
};

SPacket PacketOf(const SBlock& block) {
  EXPECT_EQ(block.type, 6u);
  const uint32_t captured = Le32(block.body, 12);
  EXPECT_EQ(Le32(block.body, 16), captured);
  const uint64_t time = (static_cast<uint64_t>(Le32(block.body, 4)) << 32) | Le32(block.body, 8);
  return {Le32(block.body, 0), time, Bytes(block.body.begin() + 20, block.body.begin() + 20 + captured)};
}

class PcapngWriterTest : public testing::Test {
 protected:
  PcapngWriterTest()
      : catalog({MakeChannel(30, "FlexRay-1", EChannelLayout::FlexRay, 272), MakeChannel(3, "Sine", EChannelLayout::Double, 8),
                 MakeChannel(22, "CAN FD-1", EChannelLayout::CanFd, 72), MakeChannel(20, "CAN-1", EChannelLayout::Can, 16)}) {}

  // The packet that one record becomes, or none.
  std::vector<SPacket> Write(uint32_t channelId, int64_t ticks, const Bytes& record) {
    std::ostringstream out;
    CPcapngWriter writer(out, catalog);
    const SChannel& channel = catalog.Channels()[catalog.IndexOf(channelId)];
    writer.Write(channel, MakeSample(channelId, ticks, record), CTimeBase(kStart, 10000000.0));
    std::vector<SPacket> packets;
    for (const SBlock& block : Blocks(out.str())) {
      if (block.type == 6) packets.push_back(PacketOf(block));
    }
    return packets;
  }

  static constexpr int64_t kStart = 7000000;
  CChannelCatalog catalog;
};

TEST_F(PcapngWriterTest, StartsWithASectionHeaderAndOneInterfacePerTrafficChannel) {
  std::ostringstream out;
  CPcapngWriter writer(out, catalog);
  const std::vector<SBlock> blocks = Blocks(out.str());
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].type, 0x0A0D0D0Au);
  EXPECT_EQ(Le32(blocks[0].body, 0), 0x1A2B3C4Du);
  EXPECT_EQ(Le32(blocks[0].body, 4), 1u) << "version 1.0";
  // By identifier: CAN-1 (20), CAN FD-1 (22), FlexRay-1 (30); the number channel has none.
  const struct {
    uint16_t linkType;
    const char* name;
  } interfaces[] = {{227, "CAN-1"}, {227, "CAN FD-1"}, {210, "FlexRay-1"}};
  for (std::size_t i = 0; i < 3; ++i) {
    const SBlock& block = blocks[1 + i];
    EXPECT_EQ(block.type, 1u);
    EXPECT_EQ(block.body[0] | (block.body[1] << 8), interfaces[i].linkType);
    std::map<int, std::string> options;
    for (std::size_t at = 8; at + 4 <= block.body.size();) {
      const int code = block.body[at] | (block.body[at + 1] << 8);
      const std::size_t length = block.body[at + 2] | (block.body[at + 3] << 8);
      if (code == 0) break;
      options[code] = std::string(block.body.begin() + at + 4, block.body.begin() + at + 4 + length);
      at += 4 + (length + 3) / 4 * 4;
    }
    EXPECT_EQ(options[2], interfaces[i].name);
    EXPECT_EQ(options[9], std::string(1, '\x07')) << "time stamps in 100 ns";
  }
}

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

TEST_F(PcapngWriterTest, CanFdFramesCarryFdfAndTheLengthOfTheirDlc) {
  const std::vector<SPacket> packets = Write(22, kStart, CanRecord(64, 0x41, 9, {1, 2, 3}, 0x80000050));
  ASSERT_EQ(packets.size(), 1u);
  Bytes frame = {0x80, 0x00, 0x00, 0x50, 12, 0x04, 0, 0, 1, 2, 3};
  frame.resize(72, 0);
  EXPECT_EQ(packets[0].data, frame);
}

TEST_F(PcapngWriterTest, FlexRayFramesGetTheMeasurementAndFrameHeaders) {
  // Channel B, data frame 12 with 3 payload bytes: 2 words, the third byte padded. Header CRC of
  // (sync 0, startup 0, frame 12, 2 words) = 0x399.
  const std::vector<SPacket> packets = Write(30, kStart + 10000000, FlexRayRecord(0x01, 3, {1, 2, 3}, 12, 1));
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].interface, 2u);
  EXPECT_EQ(packets[0].time, 10000000u);
  EXPECT_EQ(packets[0].data, (Bytes{0x81, 0x00, 0x20, 0x0C, 0x04, 0xE6, 0x40, 1, 2, 3, 0}));

  const std::vector<SPacket> empty = Write(30, kStart, FlexRayRecord(0x02, 0, {}, 0x70, 0));
  ASSERT_EQ(empty.size(), 1u);
  // Channel A, transmit frame 0x70 without payload; header CRC 0x7F2.
  EXPECT_EQ(empty[0].data, (Bytes{0x01, 0x00, 0x20, 0x70, 0x01, 0xFC, 0x80}));
}

TEST_F(PcapngWriterTest, FlexRayHeaderCrcMatchesAPublishedExample) {
  // Frame 9 with 16 payload words, neither sync nor startup frame.
  EXPECT_EQ(CPcapngWriter::FlexRayHeaderCrc(false, false, 9, 16), 0x3FC);
}

TEST_F(PcapngWriterTest, LeavesOutWhatTheLinkTypesCannotCarry) {
  EXPECT_TRUE(Write(20, kStart, CanRecord(8, 0x00, 0, {}, 0, -1, 0x700)).empty()) << "status";
  Bytes statistic(16, 0);
  statistic[0] = 0x20;
  EXPECT_TRUE(Write(20, kStart, statistic).empty()) << "statistic";
  EXPECT_TRUE(Write(3, kStart, Bytes(8, 0)).empty()) << "a number channel";
}

}  // namespace
