/*
 * Turns the raw bytes of one traffic record into the common STrafficRecord form, choosing the
 * field offsets by the channel's layout. No size is passed in, so the caller must supply a whole
 * record of that layout. The decoded data pointer refers into the caller's bytes, which therefore
 * have to outlive the result. The length functions translate a CAN-family length code into a byte
 * count separately.
 */
#include "TrafficRecordDecoder.h"

#include <cstddef>

#include "VarnexDemo/TrafficRecords.h"

namespace {

// The record layouts are the module interface's (VarnexDemo/TrafficRecords.h): one place for every offset.
struct SCanOffsets {
  std::size_t dataBytes;
  std::size_t statusCode;  // one-channel layouts; the byte after it holds the channel in two-channel ones
  std::size_t identifier;
};
constexpr SCanOffsets kCanOffsets{sizeof CanFrameRecord::data, offsetof(CanFrameRecord, statusCode),
                                  offsetof(CanFrameRecord, identifier)};
constexpr SCanOffsets kCanFdOffsets{sizeof CanFdFrameRecord::data, offsetof(CanFdFrameRecord, statusCode),
                                    offsetof(CanFdFrameRecord, identifier)};
constexpr std::size_t kDataOffset = offsetof(CanFrameRecord, data);
static_assert(kDataOffset == offsetof(CanFdFrameRecord, data), "both CAN-family frames keep their data at one offset");
constexpr std::size_t kStatisticChannelOffset = offsetof(CanChannelStatisticRecord, channel);

constexpr std::size_t kFlexRayPayloadBytes = sizeof FlexRayFrameRecord::payload;
constexpr std::size_t kFlexRayIdentifierOffset = offsetof(FlexRayFrameRecord, identifier);
constexpr std::size_t kFlexRayChannelOffset = offsetof(FlexRayFrameRecord, channel);

uint16_t Read16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

uint32_t Read32(const uint8_t* bytes) {
  // Each byte is widened before its shift, because a top byte of 0x80 or more would not fit a
  // signed int when shifted by 24.
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

ERecordKind CanKind(uint8_t kind) {
  // The FD flag is masked out, so a kind decodes alike with and without it; DecodeCan reports the
  // flag separately.
  switch (kind & ~CAN_FRAME_KIND_FD_FLAG) {
    case CAN_FRAME_KIND_STATUS:
      return ERecordKind::Status;
    case CAN_FRAME_KIND_DATA:
      return ERecordKind::Data;
    case CAN_FRAME_KIND_TRANSMIT:
      return ERecordKind::Transmit;
    case CAN_FRAME_KIND_ERROR:
      return ERecordKind::Error;
    case CAN_FRAME_KIND_REMOTE:
      return ERecordKind::Remote;
    case CAN_FRAME_KIND_STATISTIC:
      return ERecordKind::Statistic;
    default:
      return ERecordKind::Unknown;
  }
}

}  // namespace

STrafficRecord CTrafficRecordDecoder::Decode(const SChannel& channel, const uint8_t* bytes) {
  if (channel.layout == EChannelLayout::FlexRay) return DecodeFlexRay(bytes);
  return DecodeCan(channel, bytes);
}

STrafficRecord CTrafficRecordDecoder::DecodeCan(const SChannel& channel, const uint8_t* bytes) {
  STrafficRecord record;
  record.kind = CanKind(bytes[0]);
  record.fd = (bytes[0] & CAN_FRAME_KIND_FD_FLAG) != 0;
  // Returns before the frame fields are read, since a statistic record has none; the length code,
  // data and identifier keep their defaults.
  if (record.kind == ERecordKind::Statistic) {
    // 16 bytes in both layouts, counters only.
    record.busChannel = channel.twoBusChannels ? bytes[kStatisticChannelOffset] : 0;
    return record;
  }
  const SCanOffsets& at = channel.layout == EChannelLayout::CanFd ? kCanFdOffsets : kCanOffsets;
  record.dlc = bytes[1];
  record.data = bytes + kDataOffset;
  record.dataCapacity = at.dataBytes;
  const uint32_t identifier = Read32(bytes + at.identifier);
  // The top-level identifier word carries the extended flag too, so it is split into the flag and
  // the bare number.
  record.extended = (identifier & CAN_IDENTIFIER_EXTENDED) != 0;
  record.identifier = identifier & ~CAN_IDENTIFIER_EXTENDED;
  // In two-channel layouts the byte after the status code's offset holds the bus channel, so a
  // 16-bit read there would mix it into the code. The status code is taken from the first two data
  // bytes instead.
  if (channel.twoBusChannels) {
    record.busChannel = bytes[at.statusCode + 1];
    record.statusCode = Read16(bytes + kDataOffset);
  } else {
    record.statusCode = Read16(bytes + at.statusCode);
  }
  return record;
}

STrafficRecord CTrafficRecordDecoder::DecodeFlexRay(const uint8_t* bytes) {
  STrafficRecord record;
  // The kind byte is compared whole, with no flag masked out; a value other than the two known
  // ones becomes Unknown.
  record.kind = bytes[0] == FLEXRAY_FRAME_KIND_DATA       ? ERecordKind::Data
                : bytes[0] == FLEXRAY_FRAME_KIND_TRANSMIT ? ERecordKind::Transmit
                                               : ERecordKind::Unknown;
  record.dlc = bytes[1];
  record.data = bytes + kDataOffset;
  record.dataCapacity = kFlexRayPayloadBytes;
  record.identifier = Read16(bytes + kFlexRayIdentifierOffset);
  record.busChannel = bytes[kFlexRayChannelOffset];
  return record;
}

std::size_t CTrafficRecordDecoder::CanFdDataLength(uint8_t dlc) {
  // Up to 8 the code is the length itself; above that it selects a step, so 9 means 12 bytes and
  // 13 means 32. Codes past 15 give 64 and never index beyond the table.
  constexpr std::size_t kLengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
  return dlc < 16 ? kLengths[dlc] : 64;
}

// Classic CAN frames carry at most 8 bytes, so the codes 9 to 15 also mean 8.
std::size_t CTrafficRecordDecoder::CanDataLength(uint8_t dlc) { return dlc < 8 ? dlc : 8; }

const char* CTrafficRecordDecoder::NameOf(ERecordKind kind) {
  // Indexed by the enumerator's value, so the names must keep the order of ERecordKind, and a new
  // kind needs its name at the same position.
  constexpr const char* kNames[kRecordKindCount] = {"status", "data", "transmit", "error",
                                                    "remote", "statistic", "other"};
  return kNames[static_cast<std::size_t>(kind)];
}
