/*
 * Turns samples one at a time into CSV rows on a borrowed stream; building a writer already puts
 * out the header line.
 */
#include "CsvWriter.h"

#include <cstring>

#include "CsvReader.h"
#include "NumberText.h"

namespace {

std::string Quoted(const std::string& field) {
  // A plain field stays bare; otherwise it is wrapped and its quotes are doubled, so a"b,c becomes
  // "a""b,c".
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (const char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

CCsvWriter::CCsvWriter(std::ostream& out) : m_out(out) { m_out << "time_s,ticks,channel,name,value\n"; }

void CCsvWriter::Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) {
  m_out << time.SecondsText(sample.timeStamp) << ',' << sample.timeStamp << ',' << channel.id << ','
        << Quoted(CCsvReader::CsvName(channel.name)) << ',' << FormatValue(channel, sample) << '\n';
}

std::string CCsvWriter::FormatValue(const SChannel& channel, const SSample& sample) {
  const std::vector<uint8_t>& bytes = sample.bytes;
  switch (channel.layout) {
    case EChannelLayout::Double:
      return CNumberText::Shortest(CNumberText::LittleEndianDouble(bytes));
    case EChannelLayout::UInt8:
      return bytes.empty() ? std::string() : std::to_string(bytes[0]);
    case EChannelLayout::UInt16:
      // The low byte comes first: 0x34, 0x12 gives 4660. Too few bytes leave the column empty
      // instead of reading past the end.
      return bytes.size() < 2 ? std::string() : std::to_string(bytes[0] | (bytes[1] << 8));
    default:
      return CNumberText::Hex(bytes.data(), bytes.size());
  }
}
