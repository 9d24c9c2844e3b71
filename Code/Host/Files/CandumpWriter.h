// CCandumpWriter: the CAN and CAN FD frames of the traffic channels in the candump log format, one
// frame per line:
//   (SSSSSSSSSS.uuuuuu) canN FRAME
// the wall-clock time in seconds since 1970 with six fraction digits (see CTimeBase); canN the
// interface of the record's channel and bus channel, as CBusInterfaces names it (every bus channel
// of every CAN-family channel an interface of its own); FRAME in upper-case hex: ID#DATA, ID#R<dlc> for remote
// frames, ID##<flags>DATA for CAN FD frames, and 20000088#0000000000000000 for error frames.
// Standard identifiers have 3 digits, extended ones 8. Status and statistic records have no place in the format and are left out, as is
// every sample of a channel that is not a CAN-family traffic channel, and a record of a bus channel
// that its layout does not have. Lines are formatted straight into the output's block
// (CBlockBuffer), the interface names with their spaces rendered once. Used by the writer thread.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "BlockBuffer.h"
#include "BusInterfaces.h"
#include "SampleWriter.h"
#include "TrafficRecordDecoder.h"

class CCandumpWriter : public ISampleWriter {
 public:
  // catalog: the channels that the writer thread hands over; both outlive the writer.
  CCandumpWriter(std::ostream& out, const CChannelCatalog& catalog, const CBusInterfaces& interfaces);
  void Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) override;
  void Flush() override { m_buffer.Flush(); }

  // The FRAME part of a line; empty for a record that the format cannot carry.
  static std::string FormatFrame(const STrafficRecord& record);

 private:
  // The most characters of a FRAME: an extended identifier, "##", the flags and 64 bytes in hex.
  static constexpr std::size_t kFrameChars = 8 + 3 + 2 * 64;
  // The FRAME part written at at (room for kFrameChars); at itself for a record the format cannot carry.
  static char* WriteFrame(char* at, const STrafficRecord& record);
  // The whole line at at (room for the time, the name and a frame); null for a record that the format
  // cannot carry.
  static char* WriteLine(char* at, const std::string& name, const STrafficRecord& record, const SSample& sample,
                         const CTimeBase& time);

  const CChannelCatalog& m_catalog;
  const CBusInterfaces& m_interfaces;
  // " can0 ", " can1 ", ...: each interface's name between the time and the frame, in the order of
  // CBusInterfaces::List().
  std::vector<std::string> m_separated;
  CBlockBuffer m_buffer;
};
