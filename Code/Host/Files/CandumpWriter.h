// CCandumpWriter: the CAN and CAN FD frames of the traffic channels in the candump log format, one
// frame per line:
//   (SSSSSSSSSS.uuuuuu) canN FRAME
// the wall-clock time in seconds since 1970 with six fraction digits (see CTimeBase); canN the
// interface name of the record's bus channel: can0 and can1 unless other names are given (the
// one-channel layouts use the first); FRAME in upper-case hex: ID#DATA, ID#R<dlc> for remote
// frames, ID##<flags>DATA for CAN FD frames, and 20000088#0000000000000000 for error frames.
// Standard identifiers have 3 digits, extended ones 8. Status and statistic records have no place in the format and are left out, as is
// every sample of a channel that is not a CAN-family traffic channel, and a record of a bus channel
// that its layout does not have. Lines are formatted straight into the output's block
// (CBlockBuffer), the interface names with their spaces rendered once. Used by the writer thread.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "BlockBuffer.h"
#include "SampleWriter.h"
#include "TrafficRecordDecoder.h"

class CCandumpWriter : public ISampleWriter {
 public:
  using SBusNames = std::array<std::string, 2>;
  static SBusNames DefaultBusNames() { return {"can0", "can1"}; }

  // The interface names of each CAN-family channel's bus channels, by channel identifier, as
  // CCandumpNames gives them.
  struct SChannelNames {
    std::vector<std::pair<uint32_t, std::vector<std::string>>> byId;
  };

  // Every channel's bus channels 0 and 1 under the two names.
  explicit CCandumpWriter(std::ostream& out, SBusNames busNames = DefaultBusNames());
  // Each channel's bus channels under their own names; a channel without names writes nothing.
  CCandumpWriter(std::ostream& out, const SChannelNames& names);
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

  // The names of the channel's bus channels, rendered as they go between the time and the frame
  // (" can0 "); null for a channel without names.
  const std::vector<std::string>* SeparatedOf(uint32_t channelId);

  // " can0 ", " can1 ": each bus channel's name between the time and the frame, by channel; with
  // m_everyChannel, the one entry serves every channel.
  std::vector<std::pair<uint32_t, std::vector<std::string>>> m_separated;
  bool m_everyChannel = false;
  std::size_t m_last = 0;  // the entry that the last sample used: a channel's samples come in runs
  CBlockBuffer m_buffer;
};
