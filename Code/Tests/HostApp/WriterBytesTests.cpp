// The exact bytes of the CSV, candump and pcapng files for awkward values: times before the start and
// far after it, time bases of other tick rates, doubles at the edges of their range, names that need
// quoting or a formula guard, identifiers with bits above their width, wall clocks before 1970 and
// beyond ten digits of seconds. The bytes were taken from the writers as they were before they
// formatted into buffers of their own; the readers of the files rely on every one of them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "CandumpWriter.h"
#include "CsvWriter.h"
#include "PcapngWriter.h"
#include "RecordBuilders.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the bit pattern instead of converting the value, so the sign of -0.0, the sign of a NaN
// and the digits of a denormal reach the writer unchanged. The vector already has its eight bytes
// when PutLe fills them from offset 0.
Bytes DoubleBytes(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  Bytes bytes(8);
  PutLe(bytes, 0, bits, 8);
  return bytes;
}

// The tick at which the time base of each pinned row starts: 500 s at 10 MHz and more than 32 bits
// hold. A sample at tick -7 is therefore shown as -500.0000007 s.
constexpr int64_t kStart = 5000000000;
// 2^62 ticks, about 461 billion seconds at 10 MHz. kStart + kFar and kStart - kFar both still fit
// int64_t, but the distance cannot be multiplied by even 2 without overflow, so a writer that
// scales before it divides would be caught here.
constexpr int64_t kFar = int64_t{1} << 62;

// One sample and the time base it is written with.
struct SPinnedRow {
  SChannel channel;
  // An absolute host tick, not a distance from kStart.
  int64_t ticks;
  // May be shorter than the channel's layout asks for; the CSV rows use that to pin an empty
  // value.
  Bytes bytes;
  double ticksPerSecond;
  // Wall clock at kStart in units of 100 ns since 1970, negative before it: 1798207200 * 10000000
  // + 2500000 comes out as 1798207200.250000.
  int64_t wallClockStart;

  static SPinnedRow Tick(SChannel channel, int64_t ticks, Bytes bytes) {
    return {std::move(channel), ticks, std::move(bytes), 10000000.0, 0};
  }
  // For the number of decimals, which follows the tick rate: 1000 ticks per second give three, 1
  // gives none and no decimal point.
  static SPinnedRow Rate(SChannel channel, int64_t ticks, Bytes bytes, double ticksPerSecond) {
    return {std::move(channel), ticks, std::move(bytes), ticksPerSecond, 0};
  }
  static SPinnedRow Wall(SChannel channel, int64_t ticks, Bytes bytes, int64_t wallClockStart) {
    return {std::move(channel), ticks, std::move(bytes), 10000000.0, wallClockStart};
  }
};

// Writes the rows in order and returns the whole text of the stream. The stream must be the one
// the writer was built on, since the result is read from there and not from the writer.
template <typename Writer>
std::string WriteAll(Writer& writer, std::ostringstream& out, const std::vector<SPinnedRow>& rows) {
  for (const SPinnedRow& row : rows) {
    // The time base is built anew for each row, so a single file can mix tick rates and wall
    // clocks. A writer that kept anything from the previous row's time base would change the
    // pinned bytes.
    writer.Write(row.channel, MakeSample(row.channel.id, row.ticks, row.bytes),
                 CTimeBase(kStart, row.ticksPerSecond, row.wallClockStart));
  }
  // The writers format into buffers of their own, so the stream may lack the last rows until they
  // are flushed.
  writer.Flush();
  return out.str();
}

SChannel Number(uint32_t id, const std::string& name) { return MakeChannel(id, name, EChannelLayout::Double, 8); }

TEST(WriterBytesTest, CsvRowsOfAwkwardTimesValuesAndNames) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // Keep rows with the same identifier next to each other; the loop that collects the distinct
  // channels depends on it. Names starting with =, -, @ or a tab get an apostrophe in front, and
  // the quotes go round the result, so -x,"y" becomes "'-x,""y""". A number channel with too few
  // bytes, such as a word of one byte, leaves its value empty.
  const std::vector<SPinnedRow> rows = {
      SPinnedRow::Tick(Number(1, "plain"), kStart, DoubleBytes(0.1 + 0.2)),
      SPinnedRow::Tick(Number(1, "plain"), kStart - 1, DoubleBytes(-0.0)),
      SPinnedRow::Tick(Number(1, "plain"), kStart - 10000001, DoubleBytes(5e-324)),
      SPinnedRow::Tick(Number(1, "plain"), kStart + kFar, DoubleBytes(1.7976931348623157e308)),
      SPinnedRow::Tick(Number(1, "plain"), kStart - kFar, DoubleBytes(-infinity)),
      SPinnedRow::Tick(Number(1, "plain"), -7, DoubleBytes(infinity)),
      SPinnedRow::Tick(Number(1, "plain"), kStart + 9999999, DoubleBytes(-nan)),
      SPinnedRow::Tick(Number(1, "plain"), kStart + 10000000, DoubleBytes(1e21)),
      SPinnedRow::Tick(Number(1, "plain"), kStart + 1, DoubleBytes(1e-7)),
      SPinnedRow::Tick(Number(1, "plain"), kStart + 2, DoubleBytes(123456789012345680.0)),
      SPinnedRow::Tick(Number(1, "plain"), kStart + 3, DoubleBytes(-2.5e-310)),
      SPinnedRow::Rate(Number(2, "ms"), kStart + 1234567, DoubleBytes(1.0), 1000.0),
      SPinnedRow::Rate(Number(2, "ms"), kStart - 1, DoubleBytes(2.0), 1000.0),
      SPinnedRow::Rate(Number(3, "s"), kStart + 12, DoubleBytes(3.0), 1.0),
      SPinnedRow::Rate(Number(3, "s"), kStart - 12, DoubleBytes(3.0), 1.0),
      SPinnedRow::Rate(Number(4, "odd rate"), kStart + 12345, DoubleBytes(4.0), 12345.6),
      SPinnedRow::Tick(Number(0, ""), kStart, DoubleBytes(0.0)),
      SPinnedRow::Tick(Number(4294967295u, "a,b"), kStart, DoubleBytes(1.0)),
      SPinnedRow::Tick(Number(5, "say \"hi\""), kStart, DoubleBytes(1.0)),
      SPinnedRow::Tick(Number(6, "two\nlines"), kStart, DoubleBytes(1.0)),
      SPinnedRow::Tick(Number(7, "cr\rhere"), kStart, DoubleBytes(1.0)),
      SPinnedRow::Tick(Number(8, "=1+2"), kStart, DoubleBytes(1.0)),
      SPinnedRow::Tick(Number(9, "-x,\"y\""), kStart, DoubleBytes(1.0)),
      SPinnedRow::Tick(Number(10, "@"), kStart, DoubleBytes(1.0)),
      SPinnedRow::Tick(Number(11, "\ttab"), kStart, DoubleBytes(1.0)),
      SPinnedRow::Tick(Number(12, " Gr\xC3\xBC\xC3\x9F" "e;x'"), kStart, DoubleBytes(1.0)),
      SPinnedRow::Tick(MakeChannel(13, "byte", EChannelLayout::UInt8, 1), kStart, {0}),
      SPinnedRow::Tick(MakeChannel(13, "byte", EChannelLayout::UInt8, 1), kStart, {}),
      SPinnedRow::Tick(MakeChannel(14, "word", EChannelLayout::UInt16, 2), kStart, {0xFF, 0xFF}),
      SPinnedRow::Tick(MakeChannel(14, "word", EChannelLayout::UInt16, 2), kStart, {0xFF}),
      SPinnedRow::Tick(MakeChannel(15, "rec", EChannelLayout::Bytes, 0), kStart, {}),
      SPinnedRow::Tick(MakeChannel(15, "rec", EChannelLayout::Bytes, 5), kStart, {0x00, 0x0F, 0xF0, 0x9A, 0xFF}),
      SPinnedRow::Tick(MakeChannel(16, "can", EChannelLayout::Can, 16), kStart,
                       CanRecord(8, 0x01, 2, {0xDE, 0xAD}, 0x80000123)),
  };
  // The channels' parts are rendered once for the catalog's channels, per row for any other: the same
  // bytes either way.
  std::vector<SChannel> distinct;
  // Compares with the last channel kept only, which is enough while equal identifiers are
  // adjacent. An identifier that came back later would enter the catalog twice.
  for (const SPinnedRow& row : rows) {
    if (distinct.empty() || distinct.back().id != row.channel.id) distinct.push_back(row.channel);
  }
  const CChannelCatalog catalog(distinct);
  std::vector<SPinnedRow> catalogRows = rows;
  // The identifier alone picks the channel, so both rows of channel 15 get the description of the
  // first, with length 0. The five-byte record must still be written in full, as 000FF09AFF.
  for (SPinnedRow& row : catalogRows) row.channel = catalog.Channels()[catalog.IndexOf(row.channel.id)];
  std::ostringstream outside;
  // With an empty catalog each row belongs to a channel the writer has not seen, which forces the
  // per-row rendering.
  const CChannelCatalog none(std::vector<SChannel>{});
  CCsvWriter outsideWriter(outside, none);
  std::ostringstream out;
  CCsvWriter writer(out, catalog);
  // This also fills out, which the next check reads, so it has to come first. Each writer has its
  // own stream, so the order in which the two arguments are evaluated does not matter.
  EXPECT_EQ(WriteAll(outsideWriter, outside, rows), WriteAll(writer, out, catalogRows));
  EXPECT_EQ(out.str(),
            "time_s,ticks,channel,name,value\n"
            "0.0000000,5000000000,1,plain,0.30000000000000004\n"
            "-0.0000001,4999999999,1,plain,-0\n"
            "-1.0000001,4989999999,1,plain,5e-324\n"
            "461168601842.7387904,4611686023427387904,1,plain,1.7976931348623157e+308\n"
            "-461168601842.7387904,-4611686013427387904,1,plain,-inf\n"
            "-500.0000007,-7,1,plain,inf\n"
            "0.9999999,5009999999,1,plain,-nan\n"
            "1.0000000,5010000000,1,plain,1e+21\n"
            "0.0000001,5000000001,1,plain,1e-07\n"
            "0.0000002,5000000002,1,plain,123456789012345680\n"
            "0.0000003,5000000003,1,plain,-2.5e-310\n"
            "1234.567,5001234567,2,ms,1\n"
            "-0.001,4999999999,2,ms,2\n"
            "12,5000000012,3,s,3\n"
            "-12,4999999988,3,s,3\n"
            "0.99991,5000012345,4,odd rate,4\n"
            "0.0000000,5000000000,0,,0\n"
            "0.0000000,5000000000,4294967295,\"a,b\",1\n"
            "0.0000000,5000000000,5,\"say \"\"hi\"\"\",1\n"
            "0.0000000,5000000000,6,\"two\n"
            "lines\",1\n"
            "0.0000000,5000000000,7,\"cr\rhere\",1\n"
            "0.0000000,5000000000,8,'=1+2,1\n"
            "0.0000000,5000000000,9,\"'-x,\"\"y\"\"\",1\n"
            "0.0000000,5000000000,10,'@,1\n"
            "0.0000000,5000000000,11,'\ttab,1\n"
            "0.0000000,5000000000,12, Gr\xC3\xBC\xC3\x9F" "e;x',1\n"
            "0.0000000,5000000000,13,byte,0\n"
            "0.0000000,5000000000,13,byte,\n"
            "0.0000000,5000000000,14,word,65535\n"
            "0.0000000,5000000000,14,word,\n"
            "0.0000000,5000000000,15,rec,\n"
            "0.0000000,5000000000,15,rec,000FF09AFF\n"
            "0.0000000,5000000000,16,can,0102DEAD000000000000000023010080\n");
}

// A layout other than Can gets the 72 bytes of a CAN FD record, so FlexRay channels are made with
// MakeChannel directly.
SChannel Can(uint32_t id, const std::string& name, EChannelLayout layout, bool twoBusChannels) {
  return MakeChannel(id, name, layout, layout == EChannelLayout::Can ? 16 : 72, twoBusChannels);
}

// Frames of every kind with identifiers beyond their width, at wall clocks before 1970, at 1970 and
// beyond ten digits of seconds.
std::vector<SPinnedRow> TrafficRows() {
  const SChannel can = Can(20, "CAN-1", EChannelLayout::Can, false);
  const SChannel canDual = Can(21, "CAN, \"dual\"", EChannelLayout::Can, true);
  const SChannel canFd = Can(22, "CAN FD-1", EChannelLayout::CanFd, false);
  const SChannel canFdDual = Can(23, "CAN FD dual-1", EChannelLayout::CanFd, true);
  const SChannel flexRay = MakeChannel(30, "FlexRay-1", EChannelLayout::FlexRay, 272);
  // One unit of 100 ns short of 100000000000 s. The row 10 ticks after the start carries over into
  // the twelfth digit of the seconds.
  constexpr int64_t kLate = 99999999999LL * 10000000 + 9999999;
  // One hour before 1970. Its row lies another 2 s earlier, and candump shows it as
  // 0000000000.000000 instead of a negative time.
  constexpr int64_t kBefore1970 = -10000000LL * 3600;
  // Identifiers are cut to their width: 0xFFFF becomes 7FF, while bit 31 selects the long form, so
  // 0xFFFFFFFF becomes 1FFFFFFF. A length code of 15 means 8 bytes on a CAN channel and 64 on a
  // CAN FD channel, and the bytes not given are zero. Rows 3 to 15 ticks after a wall clock of 0
  // stay below one microsecond.
  return {
      SPinnedRow::Wall(can, kStart, CanRecord(8, 0x01, 8, {1, 2, 3, 4, 5, 6, 7, 0xFF}, 0xFFFF), 0),
      SPinnedRow::Wall(can, kStart + 9, CanRecord(8, 0x01, 15, {0xAA}, 0xFFFFFFFF), 1798207200LL * 10000000 + 2500000),
      SPinnedRow::Wall(can, kStart + 10, CanRecord(8, 0x02, 0, {}, 0x80000000), kLate),
      SPinnedRow::Wall(can, kStart - 20000000, CanRecord(8, 0x08, 15, {}, 0x7FF), kBefore1970),
      SPinnedRow::Wall(can, kStart - 1, CanRecord(8, 0x04, 3, {9, 9, 9}, 0x123), 10000000),
      SPinnedRow::Wall(can, kStart + kFar / 1000, CanRecord(8, 0x00, 0, {}, 0, -1, 0x700), 0),
      SPinnedRow::Wall(canDual, kStart + 123456789, CanRecord(8, 0x01, 1, {7}, 0x11, 1), 0),
      SPinnedRow::Wall(canDual, kStart, CanRecord(8, 0x01, 1, {7}, 0x11, 2), 0),
      SPinnedRow::Wall(canDual, kStart, CanRecord(8, 0x20, 0, {1, 2}, 0, 0), 0),
      SPinnedRow::Wall(canFd, kStart + 3, CanRecord(64, 0x41, 15, {0xEE, 0x01}, 0x9FFFFFFF), 0),
      SPinnedRow::Wall(canFd, kStart + 4, CanRecord(64, 0x42, 9, {0x10}, 0x5), 0),
      SPinnedRow::Wall(canFd, kStart + 5, CanRecord(64, 0x48, 13, {}, 0x2B), 0),
      SPinnedRow::Wall(canFd, kStart + 6, CanRecord(64, 0x44, 12, {}, 0), 0),
      SPinnedRow::Wall(canFdDual, kStart + 7, CanRecord(64, 0x41, 0, {}, 0x80000001, 1), 0),
      SPinnedRow::Wall(canFdDual, kStart + 8, CanRecord(64, 0x41, 8, {1, 2, 3, 4, 5, 6, 7, 8}, 0x10, 0), 0),
      SPinnedRow::Wall(flexRay, kStart + 11, FlexRayRecord(1, 7, {1, 2, 3, 4, 5, 6, 7}, 0xFFFF, 1), 0),
      SPinnedRow::Wall(flexRay, kStart + 12, FlexRayRecord(2, 254, {0xFE}, 0x42, 0), 0),
      SPinnedRow::Wall(flexRay, kStart + 13, FlexRayRecord(1, 255, {0xFF}, 0x43, 0), 0),
      SPinnedRow::Wall(flexRay, kStart + 14, FlexRayRecord(0, 2, {1, 2}, 0x44, 0), 0),
      SPinnedRow::Wall(Number(3, "Sine"), kStart + 15, DoubleBytes(1.0), 0),
  };
}

// Must list each identifier that TrafficRows uses, because TrafficRowsOf looks them all up here.
// The descriptions given here replace those in the rows, so a change to a channel belongs in both
// places.
CChannelCatalog TrafficCatalog() {
  return CChannelCatalog({Can(20, "CAN-1", EChannelLayout::Can, false), Can(21, "CAN, \"dual\"", EChannelLayout::Can, true),
                          Can(22, "CAN FD-1", EChannelLayout::CanFd, false),
                          Can(23, "CAN FD dual-1", EChannelLayout::CanFd, true),
                          MakeChannel(30, "FlexRay-1", EChannelLayout::FlexRay, 272), Number(3, "Sine")});
}

// The rows with the catalog's own channels, as the writer thread hands them over.
std::vector<SPinnedRow> TrafficRowsOf(const CChannelCatalog& catalog) {
  std::vector<SPinnedRow> rows = TrafficRows();
  // The index is used unchecked, so a row whose identifier is not in the catalog would read
  // outside the channels.
  for (SPinnedRow& row : rows) row.channel = catalog.Channels()[catalog.IndexOf(row.channel.id)];
  return rows;
}

// Pins which rows become lines as well as their text. The kinds 0x00 and 0x20, bus channel 2 of a
// dual channel, the FlexRay records and the number have no line in the expected text.
TEST(WriterBytesTest, CandumpLinesOfAwkwardFramesAndTimes) {
  const CChannelCatalog catalog = TrafficCatalog();
  // One name per bus channel: CAN-1 takes vcan0, the dual CAN channel slcan0 and slcan1, CAN FD-1
  // fd0, and the dual CAN FD channel fd1 and fd2. A record on bus channel 1 of the last is thus
  // written to fd2.
  const CBusInterfaces interfaces(catalog, {"vcan0", "slcan0", "slcan1", "fd0", "fd1", "fd2"});
  std::ostringstream out;
  CCandumpWriter writer(out, catalog, interfaces);
  EXPECT_EQ(WriteAll(writer, out, TrafficRowsOf(catalog)),
            "(0000000000.000000) vcan0 7FF#01020304050607FF\n"
            "(1798207200.250000) vcan0 1FFFFFFF#AA00000000000000\n"
            "(100000000000.000000) vcan0 00000000#\n"
            "(0000000000.000000) vcan0 7FF#R8\n"
            "(0000000000.999999) vcan0 20000088#0000000000000000\n"
            "(0000000012.345678) slcan1 011#07\n"
            "(0000000000.000000) fd0 1FFFFFFF##0EE010000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000\n"
            "(0000000000.000000) fd0 005##0100000000000000000000000\n"
            "(0000000000.000000) fd0 02B#R8\n"
            "(0000000000.000000) fd0 20000088#0000000000000000\n"
            "(0000000000.000000) fd2 00000001##0\n"
            "(0000000000.000000) fd1 010##00102030405060708\n");
}

// FNV-1a, 64 bits: the pcapng file is pinned by its length and this hash of its bytes.
uint64_t Fnv1a(const std::string& bytes) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (const char c : bytes) {
    // The cast keeps a byte above 0x7F from being sign-extended where char is signed, which would
    // flip the upper bits of the hash. The XOR comes before the multiplication; the other order is
    // FNV-1 and gives another value.
    hash ^= static_cast<uint8_t>(c);
    // Unsigned, so the product wraps modulo 2^64, as the hash requires.
    hash *= 0x100000001B3ull;
  }
  return hash;
}

TEST(WriterBytesTest, PcapngBlocksOfAwkwardFramesAndTimes) {
  const CChannelCatalog catalog = TrafficCatalog();
  std::ostringstream out;
  // Fixed texts for the program and the system, not those of the machine running the test, keep
  // the bytes the same everywhere. The two-byte character makes the length depend on bytes, not on
  // characters.
  CPcapngWriter writer(out, catalog, CBusInterfaces(catalog), {"qorhost 9.9", "TestOS \xC3\xA9", "system A, system B"});
  const std::string file = WriteAll(writer, out, TrafficRowsOf(catalog));
  // The interface descriptions name the candump interfaces can0 to can5.
  EXPECT_EQ(file.size(), 2656u);
  // The hash only tells that some byte differs, not which one. If the size above still holds, the
  // change is in the content and not in the number or length of the blocks as a whole.
  EXPECT_EQ(Fnv1a(file), 7915628663688478964ull);
}

}  // namespace
