#include "CsvReader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>

#include "AcquisitionSummary.h"
#include "HostConfiguration.h"
#include "HostError.h"
#include "HostText.h"
#include "NumberText.h"
#include "OutputFile.h"
#include "ReportWriter.h"
#include "RtQorApi/RtQorApi.h"
#include "TimeBase.h"

namespace {

constexpr const char* kHeader = "time_s,ticks,channel,name,value";
// Record sizes of the traffic layouts, in bytes.
constexpr std::size_t kCanRecordBytes = 16;
constexpr std::size_t kCanFdFrameBytes = 72;
constexpr std::size_t kFlexRayRecordBytes = 272;
// Shorter hex values are numbers: no number column holds 32 hex digits.
constexpr std::size_t kShortestRecordBytes = kCanRecordBytes;
// Traffic channels fall due once every ten periods of their sample rate.
constexpr double kTrafficSamplesPerPeriod = 10.0;

// The longest field and the longest row (which may span lines inside quotes) that a qorhost CSV
// holds: a FlexRay record is 544 hex digits, a name a few dozen characters. Anything longer is not
// one of its rows, and reading it whole would only take the memory.
constexpr std::size_t kMaxFieldBytes = 64 * 1024;
// Five fields of the largest size, with 64 bytes to spare for commas, quotes and line breaks:
// 327744 bytes.
constexpr std::size_t kMaxRowBytes = 5 * kMaxFieldBytes + 64;
// Channels that the message about rows left out names one by one.
constexpr std::size_t kNamedLeftOut = 8;

[[noreturn]] void Malformed(const std::string& path, std::size_t line, const std::string& what) {
  throw CHostError(EExitCode::Failure, CHostText::Escaped(path) + ":" + std::to_string(line) + ": " + CHostText::Escaped(what));
}

// Appends the fields of one line to fields, the last field continuing the one before when quoted is
// set; quoted tells on return whether the line ended inside a quoted field.
void SplitLine(const std::string& line, std::vector<std::string>& fields, bool& quoted) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c != '"') {
        fields.back() += c;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        // Inside quotes a doubled quote stands for one: "a""b" gives a"b. The second is skipped,
        // so that it does not close the field.
        fields.back() += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
}

// True only when the whole text is a decimal number that fits: "12x" fails because end stops
// early, and an overflow fails through errno, which strtoll sets but never clears.
bool ParseInteger(const std::string& text, long long& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && end == text.c_str() + text.size();
}

// Overflow is not refused here: "1e999" gives infinity. A caller that needs a finite number tests
// for it, as Next does for time_s.
bool ParseDouble(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

// The length test keeps short digit strings such as "1234", which are valid hex too, from counting
// as records. At least 32 digits are needed.
bool IsRecord(const std::string& value) {
  std::vector<uint8_t> bytes;
  return value.size() >= 2 * kShortestRecordBytes && CNumberText::ParseHex(value, bytes);
}

// What the rows of one channel show.
struct SObserved {
  std::string name;
  // Holds until the first value that is not a record; one such value makes the channel a number
  // channel.
  bool records = true;
  bool levels = true;  // every value 0 or 1
  std::size_t largestRecord = 0;
  int64_t lastTicks = 0;
  // In ticks; 0 until two successive rows of the channel have rising time stamps.
  int64_t shortestStep = 0;
  bool any = false;
};

// The largest record decides, since a CAN FD channel mixes 72-byte frames with 16-byte statistic
// records. A size that matches no traffic layout gives Bytes.
EChannelLayout RecordLayout(const SObserved& seen) {
  if (seen.largestRecord == kFlexRayRecordBytes) return EChannelLayout::FlexRay;
  if (seen.largestRecord == kCanFdFrameBytes) return EChannelLayout::CanFd;
  if (seen.largestRecord == kCanRecordBytes) return EChannelLayout::Can;
  return EChannelLayout::Bytes;
}

void Observe(SObserved& seen, const CCsvReader::SRow& row) {
  // Rows with equal or falling ticks give no step, so shortestStep is never set to zero or a
  // negative number.
  if (seen.any && row.ticks > seen.lastTicks) {
    const int64_t step = row.ticks - seen.lastTicks;
    if (seen.shortestStep == 0 || step < seen.shortestStep) seen.shortestStep = step;
  }
  seen.lastTicks = row.ticks;
  if (!seen.any) seen.name = row.name;
  seen.any = true;
  if (IsRecord(row.value)) {
    seen.largestRecord = std::max(seen.largestRecord, row.value.size() / 2);
    seen.levels = false;
    return;
  }
  seen.records = false;
  // Compares the text, not the number: "1.0" already rules out levels.
  if (row.value != "0" && row.value != "1") seen.levels = false;
}

}  // namespace

// A formula's first characters in the spreadsheets that open CSV files; the apostrophe is the
// prefix that neutralises them, so a name that begins with one gets another.
constexpr char kFormulaStarts[] = "=+-@\t\r'";
constexpr char kNamePrefix = '\'';

// Prefixes names that a spreadsheet could take for a formula: "=A" becomes "'=A" and "'x" becomes
// "''x". NameOf undoes exactly this.
std::string CCsvReader::CsvName(const std::string& name) {
  if (name.empty() || std::strchr(kFormulaStarts, name[0]) == nullptr) return name;
  return kNamePrefix + name;
}

std::string CCsvReader::NameOf(const std::string& csvName) {
  // The apostrophe goes only when a character that CsvName guards follows it: "'=A" gives "=A",
  // but "'abc" stays as it is.
  if (csvName.size() >= 2 && csvName[0] == kNamePrefix && std::strchr(kFormulaStarts, csvName[1]) != nullptr) {
    return csvName.substr(1);
  }
  return csvName;
}

// Reads one line without its line break into m_text. Reading from the buffer directly bypasses the
// stream's state, so the end of the file is recorded by hand. A last line without a line break
// still counts, unless it is empty.
bool CCsvReader::CRowReader::ReadLine(std::size_t limit) {
  m_text.clear();
  std::streambuf* buffer = m_in.rdbuf();
  if (buffer == nullptr || !m_in.good()) return false;
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      m_in.setstate(std::ios::eofbit);
      return !m_text.empty();
    }
    // Tested before the limit, so a line of exactly limit bytes is accepted.
    if (c == '\n') return true;
    if (m_text.size() >= limit) Malformed(m_path, m_rowLine, "the row is longer than " + std::to_string(kMaxRowBytes) + " bytes");
    m_text.push_back(static_cast<char>(c));
  }
}

bool CCsvReader::CRowReader::NextRecord() {
  // SplitLine appends to the last field, so there must be one from the start.
  m_fields.assign(1, std::string());
  bool quoted = false;
  bool any = false;
  std::size_t rowBytes = 0;
  // Errors name the line on which the row begins, while m_line goes on counting through the lines
  // that a quoted field spans.
  m_rowLine = m_line + 1;
  while (ReadLine(kMaxRowBytes - rowBytes)) {
    ++m_line;
    any = true;
    rowBytes += m_text.size() + 1;
    // A carriage return before the line break ends a CRLF line, unless a quoted field goes on.
    const bool crlf = !m_text.empty() && m_text.back() == '\r';
    // Removed before splitting, or it would end up in the last field; put back below when the line
    // break lies inside quotes.
    if (crlf) m_text.pop_back();
    SplitLine(m_text, m_fields, quoted);
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
      if (m_fields[i].size() > kMaxFieldBytes) {
        Malformed(m_path, m_rowLine, "field " + std::to_string(i + 1) + " is longer than " +
                                         std::to_string(kMaxFieldBytes) + " bytes");
      }
    }
    if (!quoted) return true;
    // Also keeps the unsigned limit in the loop condition from wrapping: with its line break
    // counted, a line can take rowBytes one past kMaxRowBytes.
    if (rowBytes >= kMaxRowBytes) Malformed(m_path, m_rowLine, "the row is longer than " + std::to_string(kMaxRowBytes) + " bytes");
    m_fields.back() += crlf ? "\r\n" : "\n";
  }
  // The input ended within quotes. Otherwise this point is reached only when no line was left, and
  // any is false.
  if (quoted) Malformed(m_path, m_rowLine, "not five fields (a quoted field is not closed)");
  return any;
}

bool CCsvReader::CRowReader::Next(SRow& row) {
  for (;;) {
    if (!NextRecord()) {
      if (!m_headerRead) Malformed(m_path, 1, "not a qorhost CSV (it is empty)");
      return false;
    }
    if (!m_headerRead) {
      m_headerRead = true;
      // m_text holds the raw line without its carriage return, so a CRLF header passes but one
      // with quoted names does not.
      if (m_fields.size() != 5 || m_text != kHeader) {
        Malformed(m_path, m_rowLine, "not a qorhost CSV (its first line is not \"" + std::string(kHeader) + "\")");
      }
      continue;
    }
    // An empty line splits into one empty field and is skipped. This holds only after the header:
    // an empty first line is refused above.
    if (m_fields.size() == 1 && m_fields[0].empty()) continue;
    break;
  }
  const std::size_t number = m_rowLine;
  if (m_fields.size() != 5) Malformed(m_path, number, "not five fields");
  long long ticks = 0;
  long long channel = 0;
  if (!ParseDouble(m_fields[0], row.seconds) || !std::isfinite(row.seconds)) Malformed(m_path, number, "time_s is not a number");
  if (!ParseInteger(m_fields[1], ticks)) Malformed(m_path, number, "ticks is not a whole number");
  if (!ParseInteger(m_fields[2], channel) || channel < 0 || channel > 0xFFFFFFFFLL) {
    Malformed(m_path, number, "channel is not an identifier");
  }
  row.ticks = ticks;
  row.channel = static_cast<uint32_t>(channel);
  row.name = NameOf(m_fields[3]);
  // The field can be moved out because NextRecord assigns m_fields anew for each row.
  row.value = std::move(m_fields[4]);
  return true;
}

// Keeps all rows in memory, unlike Run, which holds one at a time.
std::vector<CCsvReader::SRow> CCsvReader::ParseCsv(const std::string& text, const std::string& path) {
  std::istringstream in(text);
  CRowReader reader(in, path);
  std::vector<SRow> rows;
  SRow row;
  while (reader.Next(row)) rows.push_back(row);
  return rows;
}

namespace {

std::vector<SChannel> ChannelsOf(const std::map<uint32_t, SObserved>& observed, double ticksPerSecond) {
  std::vector<SChannel> channels;
  for (const auto& [id, seen] : observed) {
    SChannel channel;
    channel.id = id;
    channel.name = seen.name;
    channel.validAndActive = true;
    // Values of only 0 and 1 become UInt8, other numbers Double; UInt16 is never inferred.
    channel.layout = seen.records ? RecordLayout(seen) : seen.levels ? EChannelLayout::UInt8 : EChannelLayout::Double;
    channel.valueBytes = seen.records ? seen.largestRecord : channel.layout == EChannelLayout::UInt8 ? 1 : 8;
    const double perStep = channel.IsTraffic() ? kTrafficSamplesPerPeriod : 1.0;
    // With 1000000 ticks per second and a shortest step of 1000 ticks, a number channel gets 1000
    // samples per second and a traffic channel 10000. A channel without a step, such as one with a
    // single row, gets 0.
    channel.sampleRate = seen.shortestStep > 0 ? perStep * ticksPerSecond / static_cast<double>(seen.shortestStep) : 0.0;
    channels.push_back(channel);
  }
  return channels;
}

// The channels with the lowest identifiers, as many as the page lists, whatever the CSV holds: a
// channel of a higher identifier than all of them is passed over once they are that many, and one
// of a lower identifier takes the place of the highest.
void ObserveListed(std::map<uint32_t, SObserved>& observed, const CCsvReader::SRow& row) {
  auto found = observed.find(row.channel);
  if (found == observed.end()) {
    if (observed.size() >= CReport::kMaxListedChannels) {
      const auto highest = std::prev(observed.end());
      if (row.channel > highest->first) return;
      observed.erase(highest);
    }
    found = observed.emplace(row.channel, SObserved()).first;
  }
  Observe(found->second, row);
}

}  // namespace

std::vector<SChannel> CCsvReader::InferChannels(const std::vector<SRow>& rows, double ticksPerSecond) {
  std::map<uint32_t, SObserved> observed;
  for (const SRow& row : rows) ObserveListed(observed, row);
  return ChannelsOf(observed, ticksPerSecond);
}

std::vector<SChannel> CCsvReader::InferChannels(std::istream& in, const std::string& path, double ticksPerSecond) {
  std::map<uint32_t, SObserved> observed;
  CRowReader reader(in, path);
  SRow row;
  while (reader.Next(row)) ObserveListed(observed, row);
  return ChannelsOf(observed, ticksPerSecond);
}

bool CCsvReader::SampleBytesOf(const SChannel& channel, const std::string& value, std::vector<uint8_t>& bytes) {
  switch (channel.layout) {
    case EChannelLayout::Double: {
      double number = 0.0;
      if (!ParseDouble(value, number)) return false;
      uint64_t bits;
      std::memcpy(&bits, &number, sizeof bits);
      bytes.resize(8);
      // Shifting writes the lowest byte first whatever the host's byte order, as the Double layout
      // requires: 1.0 ends in the bytes F0 3F.
      for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
      return true;
    }
    case EChannelLayout::UInt8:
    case EChannelLayout::UInt16: {
      long long number = 0;
      const long long largest = channel.layout == EChannelLayout::UInt8 ? 0xFF : 0xFFFF;
      // The range test comes before the narrowing below, which would turn 256 into 0 for a UInt8
      // channel.
      if (!ParseInteger(value, number) || number < 0 || number > largest) return false;
      bytes.assign(channel.layout == EChannelLayout::UInt8 ? 1 : 2, 0);
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(number >> (8 * i));
      return true;
    }
    default:
      return CNumberText::ParseHex(value, bytes);
  }
}

SReportOutcome CCsvReader::Run() {
  const std::string& path = m_request.csvPath;
  std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
  if (!file) throw CHostError(EExitCode::Failure, CHostText::Escaped(path) + ": cannot be read: " + std::generic_category().message(errno));

  // Opened (and refused: read-only, written by another program) before the CSV is read. A FIFO
  // without a reader is waited for; a stop signal ends qorhost report as it ends any program.
  COutputFile output(m_request.reportPath, ERecordEnd::WholeFile, m_request.notices);

  const double frequency = CQorNode::GetTimeStampFrequency();
  std::unique_ptr<CChannelCatalog> catalog;
  std::unique_ptr<CChannelCatalog> configured;
  if (m_request.configuration.empty()) {
    catalog.reset(new CChannelCatalog(InferChannels(file, path, frequency)));
    file.clear();
    file.seekg(0);
    if (!file) {
      throw CHostError(EExitCode::Failure, CHostText::Escaped(path) + ": cannot be read a second time (a pipe or a FIFO?): without "
                                                  "--config the channels are learnt in a first pass over the CSV");
    }
  } else {
    // The configuration's channels, of which the page lists the first: the rows of the others are
    // counted, not kept.
    configured.reset(new CChannelCatalog(CHostConfiguration::Load(m_request.configuration)));
    std::vector<SChannel> listed = configured->Channels();
    if (listed.size() > CReport::kMaxListedChannels) listed.resize(CReport::kMaxListedChannels);
    catalog.reset(new CChannelCatalog(listed));
  }

  CRowReader reader(file, path);
  SRow row;
  // A run without channels wrote the header only: its report is the page without charts that acquire
  // --report made of it.
  const bool any = reader.Next(row);
  const int64_t start = any ? row.ticks - std::llround(row.seconds * frequency) : 0;
  const CTimeBase time(start, frequency);

  CReportWriter writer(output.Stream(), *catalog, "Acquisition of " + path);
  CAcquisitionSummary summary(*catalog);
  uint64_t leftOut = 0;
  uint64_t unlisted = 0;
  std::map<uint32_t, std::string> leftOutChannels;
  int64_t end = start;
  SSample sample;
  while (any) {
    const std::size_t index = catalog->IndexOf(row.channel);
    if (index == CChannelCatalog::npos && (!configured || configured->IndexOf(row.channel) != CChannelCatalog::npos)) {
      ++unlisted;
    } else if (index == CChannelCatalog::npos) {
      ++leftOut;
      if (leftOutChannels.size() < kNamedLeftOut) leftOutChannels.emplace(row.channel, row.name);
    } else {
      const SChannel& channel = catalog->Channels()[index];
      if (!SampleBytesOf(channel, row.value, sample.bytes)) {
        Malformed(path, reader.Line(), "the value '" + row.value + "' does not fit channel " + std::to_string(row.channel));
      }
      sample.packetId = row.channel;
      sample.timeStamp = row.ticks;
      end = std::max(end, row.ticks);
      summary.Add(index, sample);
      writer.Write(channel, sample, time);
    }
    if (!reader.Next(row)) break;
  }
  const uint64_t unlistedChannels = configured ? configured->Channels().size() - catalog->Channels().size() : 0;
  writer.AddLeftOut(unlistedChannels, unlisted);
  writer.Finish(summary.Table(start, end, frequency, {}).Rows());
  output.Commit();
  SReportOutcome outcome;
  outcome.written = output.Name();
  outcome.unknownRows = leftOut;
  outcome.unknownChannels = LeftOutNames(leftOutChannels);
  outcome.unknownChannelCount = leftOutChannels.size();
  outcome.moreUnknownChannels = leftOutChannels.size() == kNamedLeftOut;
  outcome.unlistedRows = unlisted;
  outcome.unlistedChannels = unlistedChannels;
  outcome.listedChannels = CReport::kMaxListedChannels;
  return outcome;
}

// Lists the channels by rising identifier, the map's order, as in "12 (Speed), 15 (Door)". Names
// come from the CSV and are escaped for the message.
std::string CCsvReader::LeftOutNames(const std::map<uint32_t, std::string>& channels) {
  std::string named;
  for (const auto& [id, name] : channels) {
    named += (named.empty() ? "" : ", ") + std::to_string(id) + " (" + CHostText::Escaped(name) + ")";
  }
  return named;
}
