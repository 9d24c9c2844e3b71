// CPcapngWriter: the frames of the traffic channels as a pcapng file (little-endian), with one
// interface per active traffic channel, in the order of their identifiers:
// - CAN and CAN FD channels as link type 227 (SocketCAN): identifier big-endian with the flags EFF
//   0x80000000, RTR 0x40000000, ERR 0x20000000; payload length; FD flags (FDF 0x04 on CAN FD
//   frames); two reserved bytes; then 8 (CAN) or 64 (CAN FD) data bytes, zero past the length.
// - FlexRay channels as link type 210: measurement header (channel B in bit 7, type 1 "frame"), error
//   flags 0, the 5-byte frame header (null-frame indicator set: the frames carry data; frame
//   identifier; payload length in 16-bit words; header CRC; cycle count 0) and the payload, an odd
//   one padded with a zero byte.
// Time stamps count 100 ns units (if_tsresol 7) from the start of the acquisition. Status and
// statistic records, which these link types cannot carry, are left out.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "SampleWriter.h"
#include "TrafficRecordDecoder.h"

class CPcapngWriter : public ISampleWriter {
 public:
  // Writes the section header and the interfaces.
  CPcapngWriter(std::ostream& out, const CChannelCatalog& catalog);
  void Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) override;

  // The packet data of one record; empty for a record that the link type cannot carry.
  static std::vector<uint8_t> SocketCanFrame(const STrafficRecord& record);
  static std::vector<uint8_t> FlexRayFrame(const STrafficRecord& record);
  // The 11-bit CRC of a FlexRay frame header over the sync and startup indicators, the frame
  // identifier (11 bits) and the payload length in words (7 bits).
  static uint16_t FlexRayHeaderCrc(bool sync, bool startup, uint16_t frameId, uint8_t payloadWords);

 private:
  void WriteInterface(const SChannel& channel);

  std::ostream& m_out;
  const CChannelCatalog& m_catalog;
  // The interface of each channel of the catalog, by the channel's index; -1 for none.
  std::vector<int32_t> m_interfaceOf;
};
