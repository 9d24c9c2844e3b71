// CCsvWriter: every sample and record as one CSV row (RFC 4180 quoting, lines ending in LF):
//   time_s,ticks,channel,name,value
// time_s: seconds since the start, exact to the tick; ticks: the host time stamp; value: a double in
// the shortest text that reads back exactly, a 1- or 2-byte value as an integer, a record as hex bytes.
#pragma once

#include <ostream>

#include "SampleWriter.h"

class CCsvWriter : public ISampleWriter {
 public:
  // Writes the header row.
  explicit CCsvWriter(std::ostream& out);
  void Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) override;

  // The value column of one sample.
  static std::string FormatValue(const SChannel& channel, const SSample& sample);

 private:
  std::ostream& m_out;
};
