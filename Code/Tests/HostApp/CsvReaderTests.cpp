/*
 * Feeds the CSV reader small texts held in memory and checks its steps: splitting text into rows,
 * inferring a layout and sample rate per channel from those rows, and turning a value's text into
 * sample bytes. Texts that break the format must raise a CHostError naming the file and the line
 * where the bad row starts. The row reader is also driven directly, to check line counting across
 * quoted line breaks, and name escaping is checked in both directions.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "CsvReader.h"
#include "HostError.h"

namespace {

constexpr const char* kHeader = "time_s,ticks,channel,name,value\n";

// Each channel gets just enough rows to settle its layout, and a rate where two rows give a step.
// The name with a comma also shows that quoting is undone before channels are inferred.
TEST(CsvReaderTest, ChannelsAreInferredFromTheirValuesAndSteps) {
  // Records are hex text with two digits per byte: 32 digits are 16 bytes, 2 + 142 digits are 72
  // bytes, and the 40 digits of channel 22 are 20 bytes. The length decides between the record
  // layouts.
  const std::string record16(32, 'A');
  const std::string record72 = std::string(2, '4') + std::string(142, '0');
  const std::string text = std::string(kHeader) +
                           "0.0000000,1000,3,Sawtooth-1,0.01\n"
                           "0.0100000,101000,3,Sawtooth-1,1\n"
                           "0.0000000,1000,10,\"Digital, input\",0\n"
                           "0.2000000,2001000,10,\"Digital, input\",1\n"
                           "0.0000000,1000,20,CAN,\"" + record16 + "\"\n"
                           "0.1000000,1001000,20,CAN," + record16 + "\n"
                           "0.0000000,1000,21,CAN FD," + record72 + "\n"
                           "0.0000000,1000,22,Odd," + std::string(40, 'F') + "\n";
  const auto rows = CCsvReader::ParseCsv(text, "run.csv");
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[2].name, "Digital, input");
  // The second argument is the ticks per second. Channel 3 steps from 1000 to 101000, which is
  // 100000 ticks or 0.01 s and so 100 per second; channel 10 steps 2000000 ticks, or 0.2 s, which
  // gives 5.
  const auto channels = CCsvReader::InferChannels(rows, 10000000.0);
  ASSERT_EQ(channels.size(), 5u);
  EXPECT_EQ(channels[0].layout, EChannelLayout::Double);  // "1" among doubles stays a double
  EXPECT_DOUBLE_EQ(channels[0].sampleRate, 100.0);
  EXPECT_EQ(channels[1].layout, EChannelLayout::UInt8);  // only 0 and 1: digital levels
  EXPECT_DOUBLE_EQ(channels[1].sampleRate, 5.0);
  EXPECT_EQ(channels[2].layout, EChannelLayout::Can);
  EXPECT_DOUBLE_EQ(channels[2].sampleRate, 100.0);  // a period of 0.1 s is ten samples of a rate of 100
  EXPECT_EQ(channels[3].layout, EChannelLayout::CanFd);
  EXPECT_EQ(channels[4].layout, EChannelLayout::Bytes);  // 20-byte records: no traffic layout
}

std::string Repeated(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(CsvReaderTest, MalformedFilesAreRefusedWithTheLine) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"time,value\n", "run.csv:1: not a qorhost CSV"},
      {std::string(kHeader) + "0.0,1000,3,Sawtooth-1\n", "run.csv:2: not five fields"},
      {std::string(kHeader) + "0.0,1000,3,\"open,1\n", "run.csv:2: not five fields (a quoted field is not closed)"},
      {std::string(kHeader) + "0.0,1000,3,a,1\n0.1,\"2\n000\",3,b,1\n", "run.csv:3: ticks is not a whole number"},
      {std::string(kHeader) + "x,1000,3,Sawtooth-1,1\n", "run.csv:2: time_s is not a number"},
      {std::string(kHeader) + "0.0,1e3,3,Sawtooth-1,1\n", "run.csv:2: ticks is not a whole number"},
      {std::string(kHeader) + "0.0,1000,-3,Sawtooth-1,1\n", "run.csv:2: channel is not an identifier"},
      // Past the bounds of a field and a row, before either is read whole.
      {std::string(kHeader) + "0.0,1000,3,a,1\n0.0,1000,3," + std::string(64 * 1024 + 1, 'n') + ",1\n",
       "run.csv:3: field 4 is longer than 65536 bytes"},
      {std::string(kHeader) + "0.0,1000,3,a,1\n" + std::string(400 * 1024, '1') + "\n", "run.csv:3: the row is longer than"},
      {std::string(kHeader) + "0.0,1000,3,\"" + Repeated(std::string(1000, 'n') + "\n", 400) + "\",1\n",
       "run.csv:2: field 4 is longer than 65536 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      // The parsed rows are dropped because reaching the next line is already the failure. Only
      // CHostError is caught, so an exception of another type fails the test too.
      CCsvReader::ParseCsv(c.text, "run.csv");
      ADD_FAILURE() << "accepted";
    } catch (const CHostError& error) {
      // The expected text need only be part of the message, so wording after it may change without
      // breaking a case.
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

TEST(CsvReaderTest, ValuesBecomeTheBytesOfTheirLayout) {
  SChannel level;
  level.layout = EChannelLayout::UInt8;
  SChannel word;
  word.layout = EChannelLayout::UInt16;
  std::vector<uint8_t> bytes;
  // 4660 is 0x1234, stored low byte first as 34 12. The refusals below sit just past the range,
  // 65536 for two bytes and 256 for one, or have a fraction.
  EXPECT_TRUE(CCsvReader::SampleBytesOf(word, "4660", bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x34, 0x12}));
  EXPECT_FALSE(CCsvReader::SampleBytesOf(word, "65536", bytes));
  EXPECT_FALSE(CCsvReader::SampleBytesOf(level, "256", bytes));
  EXPECT_FALSE(CCsvReader::SampleBytesOf(level, "1.5", bytes));
}

// RFC 4180: a quoted field holds commas, doubled quotes and line breaks (LF or CRLF); lines end
// with LF or CRLF. The line numbers of the rows after a multi-line field stay right.
TEST(CsvReaderTest, QuotedFieldsHoldLineBreaksQuotesAndCommas) {
  const std::string text = std::string("time_s,ticks,channel,name,value\r\n") +
                           "0.0,1000,3,\"Saw\ntooth, \"\"one\"\"\",0.5\r\n"
                           "0.0,1000,4,\"CR\r\nLF\",1\n"
                           "0.1,1001000,3,\"Saw\ntooth, \"\"one\"\"\",x\n";
  std::istringstream in(text);
  // Reads from the stream row by row, so the stream must outlive the reader. The header is never
  // handed out as a row.
  CCsvReader::CRowReader reader(in, "run.csv");
  CCsvReader::SRow row;
  ASSERT_TRUE(reader.Next(row));
  EXPECT_EQ(row.name, "Saw\ntooth, \"one\"");
  EXPECT_EQ(row.value, "0.5");
  EXPECT_EQ(reader.Line(), 2u);
  ASSERT_TRUE(reader.Next(row));
  EXPECT_EQ(row.name, "CR\r\nLF");
  EXPECT_EQ(row.channel, 4u);
  EXPECT_EQ(reader.Line(), 4u);
  ASSERT_TRUE(reader.Next(row));
  EXPECT_EQ(row.value, "x");
  EXPECT_EQ(reader.Line(), 6u);
  EXPECT_FALSE(reader.Next(row));
}

// The apostrophe that keeps a spreadsheet from reading a name as a formula, and its undoing.
TEST(CsvReaderTest, NamesThatLookLikeFormulasGetAnApostropheThatReadingRemoves) {
  // Only the first character matters, so a=b stays as it is. A name that already starts with an
  // apostrophe gets a second one; otherwise reading would strip its own and the round trip would
  // lose it.
  const struct {
    const char* name;
    const char* inCsv;
  } cases[] = {
      {"=1+2", "'=1+2"},     {"+49 sensor", "'+49 sensor"}, {"-5 V", "'-5 V"},     {"@SUM(A1)", "'@SUM(A1)"},
      {"\tTab", "'\tTab"},   {"\rCR", "'\rCR"},             {"'quoted", "''quoted"}, {"Sine-1", "Sine-1"},
      {"a=b", "a=b"},        {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CCsvReader::CsvName(c.name), c.inCsv);
    EXPECT_EQ(CCsvReader::NameOf(c.inCsv), c.name);
  }
}

}  // namespace
