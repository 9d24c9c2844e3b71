/*
 * Decodes the raw bytes of one bus record into an STrafficRecord. Decode picks the FlexRay or the
 * CAN path by the channel's layout; the CAN path then chooses between two offset tables that
 * differ only in the size of the data area. The bytes carry no length here, so the caller must
 * pass a complete record of the channel's layout. The decoded record points into those bytes
 * instead of copying the payload, so it may be used only as long as they exist.
 */
#include "TrafficRecord.h"

namespace {

// Frame-kind byte of the CAN-family records; the CAN FD layouts add 0x40.
constexpr uint8_t kKindFdFlag = 0x40;
constexpr uint8_t kKindStatus = 0x00;
constexpr uint8_t kKindData = 0x01;
constexpr uint8_t kKindTransmit = 0x02;
constexpr uint8_t kKindError = 0x04;
constexpr uint8_t kKindRemote = 0x08;
constexpr uint8_t kKindStatistic = 0x20;
constexpr uint32_t kExtendedIdentifier = 0x80000000u;

// Offsets in the CAN record (8 data bytes) and the CAN FD record (64 data bytes).
struct SCanOffsets {
  std::size_t dataBytes;
  std::size_t statusCode;  // one-channel layouts; the byte after it holds the channel in two-channel ones
  std::size_t identifier;
};
// The data starts at byte 2, so 8 bytes end at 9, the status code follows at 10 and the identifier
// at 12. With 64 data bytes the same order gives 66 and 68.
constexpr SCanOffsets kCanOffsets{8, 10, 12};
constexpr SCanOffsets kCanFdOffsets{64, 66, 68};
constexpr std::size_t kDataOffset = 2;
// The per-channel statistic record keeps its channel number in byte 11.
constexpr std::size_t kStatisticChannelOffset = 11;

// The FlexRay record.
constexpr uint8_t kFlexRayData = 0x01;
constexpr uint8_t kFlexRayTransmit = 0x02;
constexpr std::size_t kFlexRayPayloadBytes = 254;
constexpr std::size_t kFlexRayIdentifierOffset = 258;
constexpr std::size_t kFlexRayChannelOffset = 261;

// Assembled byte by byte, low byte first, so neither the host's byte order nor the alignment
// matters.
uint16_t Read16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

// Each byte is widened before its shift; as an int, a top byte of 0x80 or more would be shifted
// into the sign bit.
uint32_t Read32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

ERecordKind CanKind(uint8_t kind) {
  // Only the FD flag is masked out and the rest must match exactly: 0x41 is Data like 0x01, but
  // 0x03, two kinds at once, is Unknown.
  switch (kind & ~kKindFdFlag) {
    case kKindStatus:
      return ERecordKind::Status;
    case kKindData:
      return ERecordKind::Data;
    case kKindTransmit:
      return ERecordKind::Transmit;
    case kKindError:
      return ERecordKind::Error;
    case kKindRemote:
      return ERecordKind::Remote;
    case kKindStatistic:
      return ERecordKind::Statistic;
    default:
      return ERecordKind::Unknown;
  }
}

}  // namespace

STrafficRecord CTrafficRecord::Decode(const SChannel& channel, const uint8_t* bytes) {
  if (channel.layout == EChannelLayout::FlexRay) return DecodeFlexRay(bytes);
  return DecodeCan(channel, bytes);
}

STrafficRecord CTrafficRecord::DecodeCan(const SChannel& channel, const uint8_t* bytes) {
  STrafficRecord record;
  record.kind = CanKind(bytes[0]);
  record.fd = (bytes[0] & kKindFdFlag) != 0;
  // Must return before the offsets are applied: this record is shorter than a CAN FD one, and
  // reading an identifier at byte 68 would run past its end.
  if (record.kind == ERecordKind::Statistic) {
    // 16 bytes in both layouts, counters only.
    record.busChannel = channel.twoBusChannels ? bytes[kStatisticChannelOffset] : 0;
    return record;
  }
  // The channel's layout decides, not the record's FD flag: a frame without the flag on a CAN FD
  // channel still has the long data area.
  const SCanOffsets& at = channel.layout == EChannelLayout::CanFd ? kCanFdOffsets : kCanOffsets;
  record.dlc = bytes[1];
  record.data = bytes + kDataOffset;
  record.dataCapacity = at.dataBytes;
  const uint32_t identifier = Read32(bytes + at.identifier);
  record.extended = (identifier & kExtendedIdentifier) != 0;
  record.identifier = identifier & ~kExtendedIdentifier;
  if (channel.twoBusChannels) {
    // Here the channel number takes the second byte of the status code's place, so the 16-bit code
    // is read from the first two data bytes instead.
    record.busChannel = bytes[at.statusCode + 1];
    record.statusCode = Read16(bytes + kDataOffset);
  } else {
    record.statusCode = Read16(bytes + at.statusCode);
  }
  return record;
}

STrafficRecord CTrafficRecord::DecodeFlexRay(const uint8_t* bytes) {
  STrafficRecord record;
  // The kind byte is compared whole, with no flag masked out.
  record.kind = bytes[0] == kFlexRayData       ? ERecordKind::Data
                : bytes[0] == kFlexRayTransmit ? ERecordKind::Transmit
                                               : ERecordKind::Unknown;
  record.dlc = bytes[1];
  record.data = bytes + kDataOffset;
  record.dataCapacity = kFlexRayPayloadBytes;
  record.identifier = Read16(bytes + kFlexRayIdentifierOffset);
  record.busChannel = bytes[kFlexRayChannelOffset];
  return record;
}

std::size_t CTrafficRecord::CanFdDataLength(uint8_t dlc) {
  // Up to 8 the code is the length itself; above that it is a step in the table: 9 means 12 bytes,
  // 13 means 32.
  constexpr std::size_t kLengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
  return dlc < 16 ? kLengths[dlc] : 64;
}

// Codes 9 to 15 also mean 8 bytes in classic CAN.
std::size_t CTrafficRecord::CanDataLength(uint8_t dlc) { return dlc < 8 ? dlc : 8; }

const char* CTrafficRecord::NameOf(ERecordKind kind) {
  // Indexed by the enumerator's value, so the names must keep the order of ERecordKind.
  constexpr const char* kNames[kRecordKindCount] = {"status", "data", "transmit", "error",
                                                    "remote", "statistic", "other"};
  return kNames[static_cast<std::size_t>(kind)];
}
