// The records that the traffic packets hand to the host, byte for byte: the plug-in writes them, a
// host decodes them, both through these layouts. The data callback carries no length: a frame record
// has the size of its layout, a statistic record always 16 bytes.
//
// Multi-byte fields are little-endian and, in the per-channel statistic record, at odd offsets. They
// are therefore kept as byte arrays, written and read a byte at a time (the plug-in's helpers are in
// Traffic/TrafficEvents.h), never through a pointer to a wider integer.
#pragma once

#include <cstddef>
#include <cstdint>

// Frame-kind byte, offset 0 of every CAN-family record.
constexpr uint8_t CAN_FRAME_KIND_STATUS = 0x00;
constexpr uint8_t CAN_FRAME_KIND_DATA = 0x01;
constexpr uint8_t CAN_FRAME_KIND_TRANSMIT = 0x02;
constexpr uint8_t CAN_FRAME_KIND_ERROR = 0x04;
constexpr uint8_t CAN_FRAME_KIND_REMOTE = 0x08;
constexpr uint8_t CAN_FRAME_KIND_STATISTIC = 0x20;
// Added to every frame kind in the CAN FD layouts.
constexpr uint8_t CAN_FRAME_KIND_FD_FLAG = 0x40;

// The frame kinds of events, in the order in which a packet keeps its layout's kind bytes
// (m_frameKinds of CVarnexDemoPacketTraffic).
enum CanEventKind : uint8_t {
  CAN_EVENT_KIND_STATUS,
  CAN_EVENT_KIND_DATA,
  CAN_EVENT_KIND_TRANSMIT,
  CAN_EVENT_KIND_ERROR,
  CAN_EVENT_KIND_REMOTE,
  CAN_EVENT_KIND_COUNT,
};

// Bit 31 of a CAN identifier: an extended (29-bit) identifier; clear for a standard (11-bit) one.
constexpr uint32_t CAN_IDENTIFIER_EXTENDED = 0x80000000u;

// DLC codes of a frame with all data bytes used: 8 bytes in CAN, 64 bytes (code 15) in CAN FD.
constexpr uint8_t CAN_DLC_8_BYTES = 8;
constexpr uint8_t CAN_FD_DLC_64_BYTES = 15;

// The status code whose events the statistic records count.
constexpr uint16_t CAN_STATUS_CODE_COUNTED = 0x700;

// Frame-kind byte of the FlexRay records.
constexpr uint8_t FLEXRAY_FRAME_KIND_DATA = 0x01;
constexpr uint8_t FLEXRAY_FRAME_KIND_TRANSMIT = 0x02;

#pragma pack(push, 1)

// A CAN frame record (8 data bytes, 16 bytes in all) or CAN FD frame record (64 data bytes, 72 bytes).
template <std::size_t DataBytes>
struct CanFamilyFrameRecord {
  uint8_t kind;
  uint8_t dlc;
  uint8_t data[DataBytes];
  // One-channel layouts: the status code, 16-bit. Two-channel layouts: byte 0 is 0 and byte 1 the
  // channel number (0 or 1); a status event's code goes to data bytes 0 and 1 there instead.
  uint8_t statusCode[2];
  // 32-bit; CAN_IDENTIFIER_EXTENDED marks an extended identifier.
  uint8_t identifier[4];
};

using CanFrameRecord = CanFamilyFrameRecord<8>;
using CanFdFrameRecord = CanFamilyFrameRecord<64>;

// The statistics of a one-channel layout. Every counter is 16-bit and wraps from 65535 to 0.
struct CanStatisticRecord {
  uint8_t kind;                     // CAN_FRAME_KIND_STATISTIC, with the FD flag in the CAN FD layout
  uint8_t dlc;                      // always 8
  uint8_t standardFrames[2];        // data and transmit frames with a standard identifier
  uint8_t standardRemoteFrames[2];  // remote frames with a standard identifier
  uint8_t extendedFrames[2];        // data and transmit frames with an extended identifier
  uint8_t extendedRemoteFrames[2];  // remote frames with an extended identifier
  uint8_t errorFrames[2];
  uint8_t countedStatusEvents[2];  // status events with CAN_STATUS_CODE_COUNTED
  uint8_t periods[2];              // due periods since the record was last sent
};

// The statistics of one channel of a two-channel layout; the counters as in CanStatisticRecord.
struct CanChannelStatisticRecord {
  uint8_t kind;
  uint8_t standardFrames[2];
  uint8_t standardRemoteFrames[2];
  uint8_t extendedFrames[2];
  uint8_t extendedRemoteFrames[2];
  uint8_t errorFrames[2];
  uint8_t channel;  // 0 or 1
  uint8_t countedStatusEvents[2];
  uint8_t periods[2];
};

// A FlexRay frame record, 272 bytes.
struct FlexRayFrameRecord {
  uint8_t kind;
  uint8_t length;  // payload bytes used
  uint8_t payload[254];
  uint8_t reserved1[2];
  uint8_t identifier[2];  // 16-bit
  uint8_t reserved2;
  uint8_t channel;  // 0 or 1
  uint8_t reserved3[10];
};

#pragma pack(pop)

static_assert(sizeof(CanFrameRecord) == 16, "CAN frame record");
static_assert(sizeof(CanFdFrameRecord) == 72, "CAN FD frame record");
static_assert(sizeof(CanStatisticRecord) == 16, "one-channel statistic record");
static_assert(sizeof(CanChannelStatisticRecord) == 16, "per-channel statistic record");
static_assert(sizeof(FlexRayFrameRecord) == 272, "FlexRay frame record");
static_assert(offsetof(CanFrameRecord, identifier) == 12 && offsetof(CanFdFrameRecord, identifier) == 68,
              "identifier offsets");
static_assert(offsetof(CanFrameRecord, statusCode) == 10 && offsetof(CanFdFrameRecord, statusCode) == 66,
              "status code (one channel) or channel number (two channels)");
static_assert(offsetof(CanStatisticRecord, standardFrames) == 2 && offsetof(CanStatisticRecord, errorFrames) == 10 &&
                  offsetof(CanStatisticRecord, countedStatusEvents) == 12 &&
                  offsetof(CanStatisticRecord, periods) == 14,
              "one-channel statistic counters");
static_assert(offsetof(CanChannelStatisticRecord, standardFrames) == 1 &&
                  offsetof(CanChannelStatisticRecord, errorFrames) == 9 &&
                  offsetof(CanChannelStatisticRecord, countedStatusEvents) == 12 &&
                  offsetof(CanChannelStatisticRecord, periods) == 14,
              "per-channel statistic counters");
static_assert(offsetof(CanChannelStatisticRecord, channel) == 11, "channel number of a statistic record");
static_assert(offsetof(FlexRayFrameRecord, identifier) == 258 && offsetof(FlexRayFrameRecord, channel) == 261,
              "FlexRay identifier and channel offsets");
