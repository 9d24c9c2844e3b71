/*
 * Writes samples through the CSV writer into a string stream and compares the text exactly or by
 * the row of interest. A channel from the catalog, a sample and a time base go into each write;
 * rows gather in the writer until Flush, so the tests flush before they look at the result. Value
 * formatting is checked on its own, without a stream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "CsvWriter.h"
#include "RecordBuilders.h"

namespace {

// Gives the raw bytes of a double, as a sample carries them. memcpy takes over the bit pattern,
// where a cast to an integer would convert the value.
std::vector<uint8_t> DoubleBytes(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  std::vector<uint8_t> bytes(8);
  PutLe(bytes, 0, bits, 8);
  return bytes;
}

TEST(CsvWriterTest, WritesAHeaderAndOneRowPerSampleWithTheTimeSinceTheStart) {
  std::ostringstream out;
  const CChannelCatalog catalog({MakeChannel(3, "Sawtooth-1", EChannelLayout::Double, 8)});
  CCsvWriter writer(out, catalog);
  // Starts at tick 5000000000 with 10000000 ticks per second. The second sample lies 12345678
  // ticks later, hence 1.2345678; seven decimals show a single tick.
  const CTimeBase time(5000000000, 10000000.0);
  const SChannel& sawtooth = catalog.Channels()[0];
  writer.Write(sawtooth, MakeSample(3, 5000000000, DoubleBytes(0.01)), time);
  writer.Write(sawtooth, MakeSample(3, 5012345678, DoubleBytes(-50.0)), time);
  EXPECT_EQ(out.str(), "") << "nothing reaches the stream before the block is full or flushed";
  writer.Flush();
  EXPECT_EQ(out.str(),
            "time_s,ticks,channel,name,value\n"
            "0.0000000,5000000000,3,Sawtooth-1,0.01\n"
            "1.2345678,5012345678,3,Sawtooth-1,-50\n");
}

// Bytes are read low byte first for numbers, so 34 12 is 0x1234 or 4660, but records are printed
// in stored order. The no-value pattern is a NaN, as its exponent bits are all set and its
// fraction is not zero.
TEST(CsvWriterTest, ValuesFollowTheChannelsLayout) {
  struct {
    const char* what;
    SChannel channel;
    std::vector<uint8_t> bytes;
    const char* value;
  } cases[] = {
      {"a double in full precision", MakeChannel(1, "d", EChannelLayout::Double, 8), DoubleBytes(1.0 / 3.0),
       "0.3333333333333333"},
      {"the no-value double", MakeChannel(1, "d", EChannelLayout::Double, 8),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "nan"},
      {"one byte as an integer", MakeChannel(1, "b", EChannelLayout::UInt8, 1), {0xFF}, "255"},
      {"two bytes little-endian", MakeChannel(1, "w", EChannelLayout::UInt16, 2), {0x34, 0x12}, "4660"},
      {"a record as hex", MakeChannel(1, "r", EChannelLayout::Bytes, 3), {0x01, 0xAB, 0x00}, "01AB00"},
      {"a traffic record as hex", MakeChannel(1, "c", EChannelLayout::Can, 16), CanRecord(8, 0x01, 2, {0xDE, 0xAD}, 0x10),
       "0102DEAD000000000000000010000000"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(CCsvWriter::FormatValue(test.channel, MakeSample(1, 0, test.bytes)), test.value) << test.what;
  }
}

TEST(CsvWriterTest, QuotesNamesThatHoldCommasOrQuotes) {
  std::ostringstream out;
  const CChannelCatalog catalog({MakeChannel(7, "Level, \"raw\"", EChannelLayout::UInt8, 1)});
  CCsvWriter writer(out, catalog);
  const CTimeBase time(0, 10000000.0);
  writer.Write(catalog.Channels()[0], MakeSample(7, 1, {1}), time);
  writer.Flush();
  // One tick after the start gives 0.0000001. The name is wrapped in quotes because of its comma,
  // and each inner quote is doubled.
  EXPECT_NE(out.str().find("0.0000001,1,7,\"Level, \"\"raw\"\"\",1\n"), std::string::npos) << out.str();
}

// A name is neutralised against formulas; the number fields never are, negative values included.
TEST(CsvWriterTest, ANameThatStartsAFormulaGetsAnApostropheAndNumbersStayAsTheyAre) {
  std::ostringstream out;
  const CChannelCatalog catalog({MakeChannel(3, "=HYPERLINK(\"x\")", EChannelLayout::Double, 8)});
  CCsvWriter writer(out, catalog);
  const CTimeBase time(0, 10000000.0);
  writer.Write(catalog.Channels()[0], MakeSample(3, 0, DoubleBytes(-50.0)), time);
  writer.Flush();
  // The apostrophe goes inside the quotes, as part of the field, so a reader that undoes the
  // quoting first still finds it in front of the equals sign.
  EXPECT_EQ(out.str(),
            "time_s,ticks,channel,name,value\n"
            "0.0000000,0,3,\"'=HYPERLINK(\"\"x\"\")\",-50\n");
}

}  // namespace
