#include <gtest/gtest.h>

#include <sstream>

#include "CandumpWriter.h"
#include "ChannelTable.h"
#include "QorHost/CandumpNames.h"
#include "RecordBuilders.h"

namespace {

const SChannel kCan = MakeChannel(20, "CAN-1", EChannelLayout::Can, 16);
const SChannel kCanDual = MakeChannel(21, "CAN dual-1", EChannelLayout::Can, 16, true);
const SChannel kCanFd = MakeChannel(22, "CAN FD-1", EChannelLayout::CanFd, 72);
const SChannel kCanFdDual = MakeChannel(23, "CAN FD dual-1", EChannelLayout::CanFd, 72, true);

// Time stamps: the start is at 1,000,000 ticks of 100 ns; its wall-clock time 1970-01-01 00:00:00 in
// the frame tests, so that the lines show the distance from the start.
constexpr int64_t kStart = 1000000;
constexpr double kTicksPerSecond = 10000000.0;

std::string Line(const SChannel& channel, int64_t ticks, const std::vector<uint8_t>& record, int64_t wallClockStart = 0,
                 CCandumpWriter::SBusNames names = CCandumpWriter::DefaultBusNames()) {
  std::ostringstream out;
  CCandumpWriter writer(out, names);
  writer.Write(channel, MakeSample(channel.id, ticks, record), CTimeBase(kStart, kTicksPerSecond, wallClockStart));
  writer.Flush();
  return out.str();
}

TEST(CandumpWriterTest, WritesEachFrameKindAsCandumpLogLines) {
  struct {
    const char* what;
    const SChannel& channel;
    std::vector<uint8_t> record;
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
  const struct {
    uint8_t dlc;
    std::size_t bytes;
  } lengths[] = {{8, 8}, {9, 12}, {10, 16}, {11, 20}, {12, 24}, {13, 32}, {14, 48}, {15, 64}};
  for (const auto& length : lengths) {
    const std::string line = Line(kCanFd, kStart, CanRecord(64, 0x41, length.dlc, {0xEE}, 0x10));
    const std::string expected = "(0000000000.000000) can0 010##0EE" + std::string((length.bytes - 1) * 2, '0') + "\n";
    EXPECT_EQ(line, expected) << "DLC " << static_cast<int>(length.dlc);
  }
}

TEST(CandumpWriterTest, LeavesOutWhatTheFormatCannotCarry) {
  EXPECT_EQ(Line(kCan, kStart, CanRecord(8, 0x00, 0, {}, 0, -1, 0x700)), "") << "status";
  std::vector<uint8_t> statistic(16, 0);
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
  EXPECT_EQ(Line(kCan, kStart + 9, frame, kWallClockStart), "(1798207200.250000) can0 010#55\n") << "rounded down";
  EXPECT_EQ(Line(kCan, kStart + 10, frame, kWallClockStart), "(1798207200.250001) can0 010#55\n");
  EXPECT_EQ(Line(kCan, kStart + 7500000, frame, kWallClockStart), "(1798207201.000000) can0 010#55\n");
  EXPECT_EQ(Line(kCan, kStart + 12345678901, frame), "(0000001234.567890) can0 010#55\n");
}

TEST(CandumpWriterTest, BusChannelsGetTheirInterfaceNames) {
  const CCandumpWriter::SBusNames names = {"vcan4", "slcan0"};
  EXPECT_EQ(Line(kCanDual, kStart, CanRecord(8, 0x01, 1, {7}, 0x11, 0), 0, names), "(0000000000.000000) vcan4 011#07\n");
  EXPECT_EQ(Line(kCanFdDual, kStart, CanRecord(64, 0x41, 1, {7}, 0x11, 1), 0, names),
            "(0000000000.000000) slcan0 011##007\n");
  EXPECT_EQ(Line(kCan, kStart, CanRecord(8, 0x01, 1, {7}, 0x11), 0, names), "(0000000000.000000) vcan4 011#07\n");
  // A bus channel that the layout does not have names no interface.
  EXPECT_EQ(Line(kCanDual, kStart, CanRecord(8, 0x01, 1, {7}, 0x11, 2)), "");
}

// The names come from CCandumpNames, as the Python module's messages take them: each CAN-family
// channel's bus channels, by identifier; a channel the names leave out writes nothing.
TEST(CandumpWriterTest, EachChannelsBusChannelsGetTheNamesThatCandumpNamesGives) {
  const SChannel number = MakeChannel(3, "Sawtooth-1", EChannelLayout::Double, 8);
  const std::vector<SChannelRow> rows = {CChannelTable::RowOf(number), CChannelTable::RowOf(kCan),
                                         CChannelTable::RowOf(kCanFdDual)};
  const std::vector<std::vector<std::string>> names = CCandumpNames::Of(rows);
  EXPECT_EQ(names, (std::vector<std::vector<std::string>>{{}, {"can0"}, {"can0", "can1"}}));
  EXPECT_EQ(CCandumpNames::Of(rows, {"vcan4", "slcan0"})[2], (std::vector<std::string>{"vcan4", "slcan0"}));

  std::ostringstream out;
  CCandumpWriter writer(out, CCandumpWriter::SChannelNames{{{kCan.id, names[1]}, {kCanFdDual.id, {"x0", "x1"}}}});
  const CTimeBase time(kStart, kTicksPerSecond);
  writer.Write(kCan, MakeSample(kCan.id, kStart, CanRecord(8, 0x01, 1, {7}, 0x11)), time);
  writer.Write(kCanFdDual, MakeSample(kCanFdDual.id, kStart, CanRecord(64, 0x41, 1, {8}, 0x12, 1)), time);
  writer.Write(kCanDual, MakeSample(kCanDual.id, kStart, CanRecord(8, 0x01, 1, {9}, 0x13)), time);
  writer.Flush();
  EXPECT_EQ(out.str(), "(0000000000.000000) can0 011#07\n(0000000000.000000) x1 012##008\n");
}

}  // namespace
