// CPcapngWriter: the frames of the traffic channels as a pcapng file (little-endian). The section
// header names the writing program, the operating system and the acquisition's hardware (its
// systems). Each active traffic channel has its interfaces, in the order of the channel identifiers:
// one per bus channel for CAN and CAN FD, named for the channel and its bus channel ("CAN FD
// dual-1/can0", "CAN FD dual-1/can1"; one-channel layouts "CAN-1/can0"), one per FlexRay channel,
// which carries channels A and B in its frames. Every interface gives its name, a description (the
// layout, the channel and, for CAN and CAN FD, the candump log's name of the interface, as
// CBusInterfaces names it) and if_tsresol 7; the link types are:
// - CAN and CAN FD channels as link type 227 (SocketCAN): identifier big-endian with the flags EFF
//   0x80000000, RTR 0x40000000, ERR 0x20000000; payload length; FD flags (FDF 0x04 on CAN FD
//   frames); two reserved bytes; then 8 (CAN) or 64 (CAN FD) data bytes, zero past the length.
// - FlexRay channels as link type 210: measurement header (channel B in bit 7, type 1 "frame"), error
//   flags 0, the 5-byte frame header (null-frame indicator set: the frames carry data; frame
//   identifier; payload length in 16-bit words; header CRC; cycle count 0) and the payload, an odd
//   one padded with a zero byte.
// Time stamps are wall-clock times in 100 ns units since 1970 (if_tsresol 7), exact to the host's tick
// (see CTimeBase). Each packet's epb_flags give its direction: outbound for transmit frames, inbound
// for the others. The link-layer error bits of epb_flags name physical causes (CRC, symbol, framing)
// that an error record does not tell, so they stay clear; an error frame is marked by the SocketCAN
// error flag and classes. Status and statistic records, which these link types cannot carry, and
// records of a bus channel that the layout does not have, are left out. Blocks are built straight in
// the output's block (CBlockBuffer). Used by the writer thread.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "BlockBuffer.h"
#include "BusInterfaces.h"
#include "SampleWriter.h"
#include "TrafficRecordDecoder.h"

// What the section header says of the capture; empty texts are left out.
struct SPcapngSection {
  std::string application;      // shb_userappl
  std::string operatingSystem;  // shb_os
  std::string hardware;         // shb_hardware
};

class CPcapngWriter : public ISampleWriter {
 public:
  // Writes the section header and the interfaces; interfaces: the candump names of the catalog's bus
  // channels.
  CPcapngWriter(std::ostream& out, const CChannelCatalog& catalog, const CBusInterfaces& interfaces,
                const SPcapngSection& section);
  void Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) override;
  void Flush() override { m_buffer.Flush(); }

  // The packet data of one record; empty for a record that the link type cannot carry.
  static std::vector<uint8_t> SocketCanFrame(const STrafficRecord& record);
  static std::vector<uint8_t> FlexRayFrame(const STrafficRecord& record);
  // The 11-bit CRC of a FlexRay frame header over the sync and startup indicators, the frame
  // identifier (11 bits) and the payload length in words (7 bits).
  static uint16_t FlexRayHeaderCrc(bool sync, bool startup, uint16_t frameId, uint8_t payloadWords);

 private:
  // The largest packet data: a FlexRay frame's 7-byte header and 254 bytes of payload, padded.
  static constexpr std::size_t kLargestFrame = 7 + 254 + 1;
  // The packet data of one record at at (room for kLargestFrame); 0 for a record that the link type
  // cannot carry.
  static std::size_t WriteSocketCanFrame(uint8_t* at, const STrafficRecord& record);
  static std::size_t WriteFlexRayFrame(uint8_t* at, const STrafficRecord& record);
  void WriteSectionHeader(const SPcapngSection& section);
  void WriteInterface(const SChannel& channel, uint8_t busChannel, const SBusInterface* candump);

  CBlockBuffer m_buffer;
  const CChannelCatalog& m_catalog;
  // The first interface of each channel of the catalog, by the channel's index; -1 for none. A
  // two-channel layout's bus channel 1 has the next one.
  std::vector<int32_t> m_interfaceOf;
};
