// CCsvReader: qorhost report reads the CSV that acquire --csv wrote back into channels and samples,
// and makes the HTML report of that earlier acquisition from them. The channels' layouts and rates
// come from the configuration the run used when it is given; otherwise from the CSV itself: values of
// 16 or more hex bytes are records (272 bytes a FlexRay channel, 72 a CAN FD channel, 16 a CAN
// channel, taken as one bus channel), numbers whose values are all 0 or 1 digital levels, other
// numbers doubles, and the rate is what the shortest step between two time stamps of the channel
// gives.
//
// The CSV is read as a stream, row by row (twice when the channels are inferred from it), so that
// the memory depends on the channels, not on the file's size; a field longer than 64 KiB or a row
// longer than five of them is refused with its line. Fields are read as RFC 4180 has them:
// a field in double quotes may hold commas, doubled quotes and line breaks.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include "ChannelCatalog.h"
#include "QorHost/HostRequest.h"
#include "QorHost/HostResult.h"

class CCsvReader {
 public:
  // One row of the CSV.
  struct SRow {
    int64_t ticks = 0;
    double seconds = 0.0;
    uint32_t channel = 0;
    std::string name;
    std::string value;
  };

  explicit CCsvReader(const SReportRequest& request) : m_request(request) {}
  // Reads the CSV, writes the report. Throws CHostError naming the file, the line and what is wrong.
  SReportOutcome Run();

  // Reads a qorhost CSV row by row; path and line numbers are for messages.
  class CRowReader {
   public:
    CRowReader(std::istream& in, std::string path) : m_in(in), m_path(std::move(path)) {}
    // The next row; false at the end. The first call checks the header line. Throws CHostError
    // naming the file, the line and what is wrong.
    bool Next(SRow& row);
    // The line on which the last row began.
    std::size_t Line() const { return m_rowLine; }

   private:
    // The fields of the next record, which may span lines inside quotes; false at the end.
    bool NextRecord();
    // The next line into m_text, without its line break; false at the end. Throws CHostError past
    // limit bytes.
    bool ReadLine(std::size_t limit);

    std::istream& m_in;
    std::string m_path;
    std::size_t m_line = 0;
    std::size_t m_rowLine = 0;
    bool m_headerRead = false;
    std::string m_text;
    std::vector<std::string> m_fields;
  };

  // The rows of the CSV text; path is for messages.
  static std::vector<SRow> ParseCsv(const std::string& text, const std::string& path);
  // The channels as the CSV shows them (see the header comment).
  static std::vector<SChannel> InferChannels(const std::vector<SRow>& rows, double ticksPerSecond);
  // The same from the file, read as a stream.
  static std::vector<SChannel> InferChannels(std::istream& in, const std::string& path, double ticksPerSecond);
  // The name as the CSV holds it: a name that a spreadsheet would take for a formula (its first
  // character '=', '+', '-', '@', a tab or a carriage return) or that begins with an apostrophe gets
  // an apostrophe in front. NameOf undoes it.
  static std::string CsvName(const std::string& name);
  static std::string NameOf(const std::string& csvName);
  // The bytes of a row's value in the channel's layout; false when the value does not fit it.
  static bool SampleBytesOf(const SChannel& channel, const std::string& value, std::vector<uint8_t>& bytes);

 private:
  // The channels of the rows that report --config left out, named for the message.
  static std::string LeftOutNames(const std::map<uint32_t, std::string>& channels);

  const SReportRequest& m_request;
};
