#include "CandumpWriter.h"

#include <algorithm>
#include <cstring>

#include "NumberText.h"

namespace {

// An error frame in the SocketCAN convention: the error flag with the classes protocol violation
// (0x08) and bus error (0x80), and eight data bytes of details, none of which a record carries.
constexpr char kErrorFrame[] = "20000088#0000000000000000";
// Neither bit-rate switch nor error-state indicator is known for a record's CAN FD frame.
constexpr char kFdFlags = '0';
// "(SSSSSSSSSS.uuuuuu)": at least ten digits of seconds, six of microseconds.
constexpr std::size_t kSecondsDigits = 10;
constexpr std::size_t kMicrosecondDigits = 6;
constexpr std::size_t kTimestampChars = 2 + CNumberText::kIntegerChars + 1 + kMicrosecondDigits;
constexpr int64_t kMicrosecondsPerSecond = 1000000;

char* WriteHexDigits(char* at, uint32_t value, int digits) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) *at++ = kDigits[(value >> shift) & 0x0F];
  return at;
}

char* WriteIdentifier(char* at, const STrafficRecord& record) {
  return record.extended ? WriteHexDigits(at, record.identifier & 0x1FFFFFFFu, 8)
                         : WriteHexDigits(at, record.identifier & 0x7FFu, 3);
}

char* WriteTimestamp(char* at, const SSample& sample, const CTimeBase& time) {
  // The format has no sign; a wall clock set before 1970 gives the log's earliest time.
  const int64_t micros = std::max<int64_t>(0, time.WallClock(sample.timeStamp, kMicrosecondsPerSecond));
  *at++ = '(';
  at = CNumberText::WritePadded(at, static_cast<uint64_t>(micros / kMicrosecondsPerSecond), kSecondsDigits);
  *at++ = '.';
  at = CNumberText::WritePadded(at, static_cast<uint64_t>(micros % kMicrosecondsPerSecond), kMicrosecondDigits);
  *at++ = ')';
  return at;
}

}  // namespace

CCandumpWriter::CCandumpWriter(std::ostream& out, const CChannelCatalog& catalog, const CBusInterfaces& interfaces)
    : m_catalog(catalog), m_interfaces(interfaces), m_buffer(out) {
  for (const SBusInterface& busInterface : interfaces.List()) m_separated.push_back(' ' + busInterface.name + ' ');
}

void CCandumpWriter::Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) {
  if (!channel.IsCanFamily()) return;
  const STrafficRecord record = CTrafficRecordDecoder::Decode(channel, sample.bytes.data());
  const SBusInterface* const busInterface = m_interfaces.Find(m_catalog.IndexOf(channel.id), record.busChannel);
  if (busInterface == nullptr) return;
  const std::string& name = m_separated[static_cast<std::size_t>(busInterface - m_interfaces.List().data())];
  const std::size_t longest = kTimestampChars + name.size() + kFrameChars + 1;
  if (longest <= CBlockBuffer::kLargestReserve) {
    char* const end = WriteLine(m_buffer.Reserve(longest), name, record, sample, time);
    if (end != nullptr) m_buffer.Commit(end);
    return;
  }
  // A line longer than a block (an interface name of many kilobytes) goes through a text of its own.
  std::string line(longest, '\0');
  const char* const end = WriteLine(&line[0], name, record, sample, time);
  if (end != nullptr) m_buffer.Append(line.data(), static_cast<std::size_t>(end - line.data()));
}

char* CCandumpWriter::WriteLine(char* at, const std::string& name, const STrafficRecord& record, const SSample& sample,
                                const CTimeBase& time) {
  at = WriteTimestamp(at, sample, time);
  std::memcpy(at, name.data(), name.size());
  at += name.size();
  char* const frame = at;
  at = WriteFrame(frame, record);
  if (at == frame) return nullptr;
  *at++ = '\n';
  return at;
}

std::string CCandumpWriter::FormatFrame(const STrafficRecord& record) {
  char text[kFrameChars];
  return std::string(text, WriteFrame(text, record));
}

char* CCandumpWriter::WriteFrame(char* at, const STrafficRecord& record) {
  switch (record.kind) {
    case ERecordKind::Data:
    case ERecordKind::Transmit:
      at = WriteIdentifier(at, record);
      *at++ = '#';
      if (record.fd) {
        *at++ = '#';
        *at++ = kFdFlags;
        return CNumberText::WriteHex(at, record.data, CTrafficRecordDecoder::CanFdDataLength(record.dlc));
      }
      return CNumberText::WriteHex(at, record.data, CTrafficRecordDecoder::CanDataLength(record.dlc));
    case ERecordKind::Remote:
      // A remote frame is a classic CAN frame also in the CAN FD layouts, where a DLC above 8 left by
      // an earlier event stands for 8 bytes.
      at = WriteIdentifier(at, record);
      *at++ = '#';
      *at++ = 'R';
      return CNumberText::WriteInteger(at, uint64_t{CTrafficRecordDecoder::CanDataLength(record.dlc)});
    case ERecordKind::Error:
      std::memcpy(at, kErrorFrame, sizeof kErrorFrame - 1);
      return at + sizeof kErrorFrame - 1;
    default:
      return at;
  }
}
