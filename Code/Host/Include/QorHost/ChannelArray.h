// CChannelArray: how one channel's samples become the rows of a NumPy structured array, the one
// layout that the .npz file and the Python module share. A value object made from the channel's row;
// its members only read, so any number of threads may use one.
//
// Every row starts with ticks (int64, the host time stamp) and time (float64, seconds since the start
// of the acquisition, as the CSV's first column). Then:
// - number channels ("samples"): value, float64 for double channels, uint8 or uint16 for 1- and 2-byte
//   channels;
// - record-file channels ("records"): data, the record's bytes;
// - CAN and CAN FD channels ("records"): kind (the record's frame-kind byte), channel (bus channel,
//   0 or 1), identifier (without the extended bit), flags (kFlagExtended), dlc (the DLC code as
//   recorded), status (the status code), data (8 or 64 bytes) and, filled in statistic records only
//   (zero in frames), the seven 16-bit counters of the statistic record layouts;
// - FlexRay channels ("records"): kind, channel, identifier, length (payload bytes used), data (254).
// Multi-byte fields are little-endian and the rows packed, without padding. The rows hold every byte
// of a record but the reserved ones of the layouts, so the record can be laid out again exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "QorHost/SampleSink.h"

// One field of a row: a scalar, or a fixed-size array of bytes.
struct SArrayField {
  const char* name;
  const char* type;  // NumPy's type string: "<i8", "<f8", "|u1", "<u2", "<u4"
  uint16_t count;    // elements: 1 for a scalar; 0 for the record length of the channel

  static constexpr SArrayField Scalar(const char* name, const char* type) { return {name, type, 1}; }
  static constexpr SArrayField ByteArray(const char* name, uint16_t count) { return {name, "|u1", count}; }
  // The data of a record-file channel, as long as its records.
  static constexpr SArrayField RecordBytes(const char* name) { return {name, "|u1", 0}; }
};

class CChannelArray {
 public:
  // flags of the CAN-family rows.
  static constexpr uint8_t kFlagExtended = 0x01;

  explicit CChannelArray(const SChannelRow& channel);

  // The name of a channel's array in a .npz file: "samples_12" for a number channel, "records_102".
  static std::string ArrayName(const SChannelRow& channel);
  static std::size_t SizeOf(const SArrayField& field);

  // The row's fields, in order, with the record length of record-file channels filled in.
  const std::vector<SArrayField>& Fields() const { return m_fields; }
  std::size_t RowBytes() const { return m_rowBytes; }
  // NumPy's description of the row: "[('ticks', '<i8'), ('time', '<f8'), ('data', '|u1', (16,))]".
  std::string Description() const;

  // Writes one sample's row, RowBytes long: its host time stamp, its seconds since the start and the
  // bytes that the channel delivered (size of them).
  void Encode(int64_t ticks, double seconds, const uint8_t* bytes, std::size_t size, uint8_t* row) const;

 private:
  enum class ELayout { Double, UInt8, UInt16, Bytes, Can, CanFd, FlexRay };

  ELayout m_layout;
  bool m_twoBusChannels;
  std::size_t m_valueBytes;
  std::vector<SArrayField> m_fields;
  std::size_t m_rowBytes = 0;
};
