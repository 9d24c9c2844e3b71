// CCandumpWriter: the CAN and CAN FD frames of the traffic channels in the candump log format, one
// frame per line:
//   (SSSSSSSSSS.uuuuuu) canN FRAME
// seconds since the start with six fraction digits; N the record's bus channel (0 in the one-channel
// layouts); FRAME in upper-case hex: ID#DATA, ID#R<dlc> for remote frames, ID##<flags>DATA for CAN FD
// frames, and 20000088#0000000000000000 for error frames. Standard identifiers have 3 digits,
// extended ones 8. Status and statistic records have no place in the format and are left out, as is
// every sample of a channel that is not a CAN-family traffic channel.
#pragma once

#include <ostream>
#include <string>

#include "SampleWriter.h"
#include "TrafficRecordDecoder.h"

class CCandumpWriter : public ISampleWriter {
 public:
  explicit CCandumpWriter(std::ostream& out);
  void Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) override;

  // The FRAME part of a line; empty for a record that the format cannot carry.
  static std::string FormatFrame(const STrafficRecord& record);

 private:
  std::ostream& m_out;
};
