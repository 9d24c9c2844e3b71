#include "CandumpWriter.h"

#include <cstdio>
#include <utility>

#include "NumberText.h"

namespace {

// An error frame in the SocketCAN convention: the error flag with the classes protocol violation
// (0x08) and bus error (0x80), and eight data bytes of details, none of which a record carries.
constexpr const char* kErrorFrame = "20000088#0000000000000000";
// Neither bit-rate switch nor error-state indicator is known for a record's CAN FD frame.
constexpr char kFdFlags = '0';

std::string Identifier(const STrafficRecord& record) {
  char text[16];
  if (record.extended) {
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(record.identifier & 0x1FFFFFFFu));
  } else {
    std::snprintf(text, sizeof text, "%03X", static_cast<unsigned>(record.identifier & 0x7FFu));
  }
  return text;
}

std::string Timestamp(const SSample& sample, const CTimeBase& time) {
  // The format has no sign; a wall clock set before 1970 gives the log's earliest time.
  int64_t micros = time.WallClock(sample.timeStamp, 1000000);
  if (micros < 0) micros = 0;
  char text[40];
  std::snprintf(text, sizeof text, "(%010lld.%06lld)", static_cast<long long>(micros / 1000000),
                static_cast<long long>(micros % 1000000));
  return text;
}

}  // namespace

CCandumpWriter::CCandumpWriter(std::ostream& out, SBusNames busNames) : m_out(out), m_busNames(std::move(busNames)) {}

void CCandumpWriter::Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) {
  if (!channel.IsCanFamily()) return;
  const STrafficRecord record = CTrafficRecordDecoder::Decode(channel, sample.bytes.data());
  const std::size_t buses = channel.twoBusChannels ? 2 : 1;
  if (record.busChannel >= buses) return;
  const std::string frame = FormatFrame(record);
  if (frame.empty()) return;
  m_out << Timestamp(sample, time) << ' ' << m_busNames[record.busChannel] << ' ' << frame << '\n';
}

std::string CCandumpWriter::FormatFrame(const STrafficRecord& record) {
  switch (record.kind) {
    case ERecordKind::Data:
    case ERecordKind::Transmit:
      if (record.fd) {
        return Identifier(record) + "##" + kFdFlags +
               CNumberText::Hex(record.data, CTrafficRecordDecoder::CanFdDataLength(record.dlc));
      }
      return Identifier(record) + "#" + CNumberText::Hex(record.data, CTrafficRecordDecoder::CanDataLength(record.dlc));
    case ERecordKind::Remote:
      // A remote frame is a classic CAN frame also in the CAN FD layouts, where a DLC above 8 left by
      // an earlier event stands for 8 bytes.
      return Identifier(record) + "#R" + std::to_string(CTrafficRecordDecoder::CanDataLength(record.dlc));
    case ERecordKind::Error:
      return kErrorFrame;
    default:
      return std::string();
  }
}
