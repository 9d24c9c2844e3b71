// CChannelArray: how one channel's samples become the rows of a NumPy structured array, the one
// layout that the .npz file and the Python module share. Stateless; any thread.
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

#include "ChannelCatalog.h"
#include "SampleQueue.h"
#include "TimeBase.h"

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

enum class EArrayKind { Samples, Records };

class CChannelArray {
 public:
  // flags of the CAN-family rows.
  static constexpr uint8_t kFlagExtended = 0x01;

  static EArrayKind KindOf(const SChannel& channel);
  // "number" (one value per sample), "record" (record files and data strings) or "traffic".
  static const char* KindName(const SChannel& channel);
  // What the channel's values are: "double", "uint8", "uint16", "bytes", "can", "canfd", "flexray".
  static const char* TypeName(const SChannel& channel);
  // The name of its array in a .npz file: "samples_12", "records_102".
  static std::string ArrayName(const SChannel& channel);

  // The row's fields, in order, with the record length of record-file channels filled in.
  static std::vector<SArrayField> FieldsOf(const SChannel& channel);
  static std::size_t SizeOf(const SArrayField& field);
  static std::size_t RowBytes(const SChannel& channel);
  // NumPy's description of the row: "[('ticks', '<i8'), ('time', '<f8'), ('data', '|u1', (16,))]".
  static std::string Description(const SChannel& channel);

  // Writes the sample's row, RowBytes long, to row. sample.bytes holds CChannelCatalog::SampleBytes.
  static void Encode(const SChannel& channel, const SSample& sample, const CTimeBase& time, uint8_t* row);
};
