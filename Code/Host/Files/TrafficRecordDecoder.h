// CTrafficRecordDecoder: takes the bytes of one CAN, CAN FD, statistic or FlexRay record apart (their
// layouts are VarnexDemo/TrafficRecords.h). Multi-byte fields are little-endian and unaligned in the
// records, so every field is read byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ChannelCatalog.h"

enum class ERecordKind : uint8_t { Status, Data, Transmit, Error, Remote, Statistic, Unknown };
constexpr std::size_t kRecordKindCount = 7;

struct STrafficRecord {
  ERecordKind kind = ERecordKind::Unknown;
  // The record comes from a CAN FD layout (frame kinds with 0x40): its frames are CAN FD frames.
  bool fd = false;
  uint8_t busChannel = 0;   // 0 or 1; 0 in the one-channel layouts
  uint32_t identifier = 0;  // without the extended-identifier bit
  bool extended = false;    // bit 31 of the record's identifier: a 29-bit identifier
  uint8_t dlc = 0;          // CAN: the DLC code; FlexRay: the payload length in bytes
  const uint8_t* data = nullptr;
  std::size_t dataCapacity = 0;  // bytes at data: 8 (CAN), 64 (CAN FD), 254 (FlexRay)
  uint16_t statusCode = 0;       // status records
};

class CTrafficRecordDecoder {
 public:
  // bytes: a sample of a traffic channel, CChannelCatalog::SampleBytes long.
  static STrafficRecord Decode(const SChannel& channel, const uint8_t* bytes);
  // The data length that a CAN FD DLC code stands for: 0 to 8, then 12, 16, 20, 24, 32, 48, 64.
  static std::size_t CanFdDataLength(uint8_t dlc);
  // The data length of a classic CAN frame with this DLC: codes above 8 mean 8 bytes.
  static std::size_t CanDataLength(uint8_t dlc);
  static const char* NameOf(ERecordKind kind);

 private:
  static STrafficRecord DecodeCan(const SChannel& channel, const uint8_t* bytes);
  static STrafficRecord DecodeFlexRay(const uint8_t* bytes);
};
