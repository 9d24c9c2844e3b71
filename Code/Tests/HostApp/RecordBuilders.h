// Hand-built samples for the writer tests: records laid out byte by byte as the traffic channels
// deliver them, and channels as the catalog describes them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "ChannelCatalog.h"
#include "SampleQueue.h"

inline SChannel MakeChannel(uint32_t id, const std::string& name, EChannelLayout layout, std::size_t valueBytes,
                            bool twoBusChannels = false) {
  SChannel channel;
  channel.id = id;
  channel.name = name;
  channel.layout = layout;
  channel.valueBytes = valueBytes;
  channel.twoBusChannels = twoBusChannels;
  channel.sampleRate = 100.0;
  channel.validAndActive = true;
  return channel;
}

inline void PutLe(std::vector<uint8_t>& bytes, std::size_t at, uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A CAN (dataBytes 8) or CAN FD (dataBytes 64) frame record. channel: -1 for the one-channel layouts,
// whose bytes after the data hold the status code instead.
inline std::vector<uint8_t> CanRecord(std::size_t dataBytes, uint8_t kind, uint8_t dlc, std::initializer_list<uint8_t> data,
                                      uint32_t identifier, int channel = -1, uint16_t statusCode = 0) {
  std::vector<uint8_t> bytes(dataBytes + 8, 0);
  bytes[0] = kind;
  bytes[1] = dlc;
  std::size_t at = 2;
  for (const uint8_t byte : data) bytes[at++] = byte;
  if (channel < 0) {
    PutLe(bytes, 2 + dataBytes, statusCode, 2);
  } else {
    bytes[3 + dataBytes] = static_cast<uint8_t>(channel);
  }
  PutLe(bytes, 4 + dataBytes, identifier, 4);
  return bytes;
}

inline std::vector<uint8_t> FlexRayRecord(uint8_t kind, uint8_t length, std::initializer_list<uint8_t> payload,
                                          uint16_t identifier, uint8_t channel) {
  std::vector<uint8_t> bytes(272, 0);
  bytes[0] = kind;
  bytes[1] = length;
  std::size_t at = 2;
  for (const uint8_t byte : payload) bytes[at++] = byte;
  PutLe(bytes, 258, identifier, 2);
  bytes[261] = channel;
  return bytes;
}

inline SSample MakeSample(uint32_t packetId, int64_t timeStamp, std::vector<uint8_t> bytes) {
  SSample sample;
  sample.packetId = packetId;
  sample.timeStamp = timeStamp;
  sample.bytes = std::move(bytes);
  return sample;
}
