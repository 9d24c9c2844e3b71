// CCandumpWriter: the CAN and CAN FD frames of the traffic channels in the candump log format, one
// frame per line:
//   (SSSSSSSSSS.uuuuuu) canN FRAME
// the wall-clock time in seconds since 1970 with six fraction digits (see CTimeBase); canN the
// interface name of the record's bus channel: can0 and can1 unless other names are given (the
// one-channel layouts use the first); FRAME in upper-case hex: ID#DATA, ID#R<dlc> for remote
// frames, ID##<flags>DATA for CAN FD frames, and 20000088#0000000000000000 for error frames.
// Standard identifiers have 3 digits, extended ones 8. Status and statistic records have no place in the format and are left out, as is
// every sample of a channel that is not a CAN-family traffic channel, and a record of a bus channel
// that its layout does not have.
#pragma once

#include <array>
#include <ostream>
#include <string>

#include "SampleWriter.h"
#include "TrafficRecordDecoder.h"

class CCandumpWriter : public ISampleWriter {
 public:
  using SBusNames = std::array<std::string, 2>;
  static SBusNames DefaultBusNames() { return {"can0", "can1"}; }

  explicit CCandumpWriter(std::ostream& out, SBusNames busNames = DefaultBusNames());
  void Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) override;

  // The FRAME part of a line; empty for a record that the format cannot carry.
  static std::string FormatFrame(const STrafficRecord& record);

 private:
  std::ostream& m_out;
  SBusNames m_busNames;
};
