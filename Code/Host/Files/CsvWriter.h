// CCsvWriter: every sample and record as one CSV row (RFC 4180 quoting, lines ending in LF):
//   time_s,ticks,channel,name,value
// time_s: seconds since the start, exact to the tick; ticks: the host time stamp; value: a double in
// the shortest text that reads back exactly, a 1- or 2-byte value as an integer, a record as hex bytes.
// Rows are formatted straight into the output's block (CBlockBuffer); the ",channel,name," part of
// each channel of the catalog is rendered once, when the writer is made. Used by the writer thread.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "BlockBuffer.h"
#include "SampleWriter.h"

class CCsvWriter : public ISampleWriter {
 public:
  // Writes the header row. catalog: the channels whose samples come (others are written too, with
  // their part rendered per row); it must outlive the writer.
  CCsvWriter(std::ostream& out, const CChannelCatalog& catalog);
  void Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) override;
  void Flush() override { m_buffer.Flush(); }

  // The value column of one sample.
  static std::string FormatValue(const SChannel& channel, const SSample& sample);
  // ",channel,name," of a row: the identifier and the name, guarded against formulas and quoted.
  static std::string ChannelPart(const SChannel& channel);

 private:
  // The most characters of a value: a double's shortest text or an integer, or two per record byte.
  static std::size_t ValueChars(const SSample& sample);
  static char* WriteValue(char* at, const SChannel& channel, const SSample& sample);
  static char* WriteRow(char* at, const std::string& part, const SChannel& channel, const SSample& sample,
                        const CTimeBase& time);

  const CChannelCatalog& m_catalog;
  // ChannelPart of each channel, by its index in the catalog.
  std::vector<std::string> m_parts;
  CBlockBuffer m_buffer;
};
