#include "CsvWriter.h"

#include <algorithm>
#include <cstring>

#include "CsvReader.h"
#include "NumberText.h"

namespace {

constexpr char kHeader[] = "time_s,ticks,channel,name,value\n";

std::string Quoted(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (const char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

char* Copy(char* at, const std::string& text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

}  // namespace

CCsvWriter::CCsvWriter(std::ostream& out, const CChannelCatalog& catalog) : m_catalog(catalog), m_buffer(out) {
  m_parts.reserve(catalog.Channels().size());
  for (const SChannel& channel : catalog.Channels()) m_parts.push_back(ChannelPart(channel));
  m_buffer.Append(kHeader, sizeof kHeader - 1);
}

std::string CCsvWriter::ChannelPart(const SChannel& channel) {
  return ',' + std::to_string(channel.id) + ',' + Quoted(CCsvReader::CsvName(channel.name)) + ',';
}

void CCsvWriter::Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) {
  const std::size_t index = m_catalog.IndexOf(channel.id);
  const bool known = index != CChannelCatalog::npos && &m_catalog.Channels()[index] == &channel;
  const std::string unknownPart = known ? std::string() : ChannelPart(channel);
  const std::string& part = known ? m_parts[index] : unknownPart;
  const std::size_t longest = CTimeBase::kSecondsChars + CNumberText::kIntegerChars + part.size() + ValueChars(sample) + 2;
  if (longest <= CBlockBuffer::kLargestReserve) {
    char* at = m_buffer.Reserve(longest);
    m_buffer.Commit(WriteRow(at, part, channel, sample, time));
    return;
  }
  // A row longer than a block (a name of many kilobytes) goes through a text of its own.
  std::string row(longest, '\0');
  m_buffer.Append(row.data(), static_cast<std::size_t>(WriteRow(&row[0], part, channel, sample, time) - row.data()));
}

char* CCsvWriter::WriteRow(char* at, const std::string& part, const SChannel& channel, const SSample& sample,
                           const CTimeBase& time) {
  at = time.WriteSeconds(at, sample.timeStamp);
  *at++ = ',';
  at = CNumberText::WriteInteger(at, sample.timeStamp);
  at = Copy(at, part);
  at = WriteValue(at, channel, sample);
  *at++ = '\n';
  return at;
}

std::size_t CCsvWriter::ValueChars(const SSample& sample) {
  return std::max(CNumberText::kShortestChars, 2 * sample.bytes.size());
}

char* CCsvWriter::WriteValue(char* at, const SChannel& channel, const SSample& sample) {
  const std::vector<uint8_t>& bytes = sample.bytes;
  switch (channel.layout) {
    case EChannelLayout::Double:
      return CNumberText::WriteShortest(at, CNumberText::LittleEndianDouble(bytes));
    case EChannelLayout::UInt8:
      return bytes.empty() ? at : CNumberText::WriteInteger(at, uint64_t{bytes[0]});
    case EChannelLayout::UInt16:
      return bytes.size() < 2 ? at : CNumberText::WriteInteger(at, uint64_t{static_cast<uint16_t>(bytes[0] | (bytes[1] << 8))});
    default:
      return CNumberText::WriteHex(at, bytes.data(), bytes.size());
  }
}

std::string CCsvWriter::FormatValue(const SChannel& channel, const SSample& sample) {
  std::string text(ValueChars(sample), '\0');
  text.resize(static_cast<std::size_t>(WriteValue(&text[0], channel, sample) - text.data()));
  return text;
}
