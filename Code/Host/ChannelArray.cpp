/*
 * Turns samples into fixed-size rows of a NumPy structured array. The constructor picks a field
 * table by the channel's type text, Description writes that table as the list NumPy reads a dtype
 * from, and Encode fills one row in the same order. The tables and the encoding functions must
 * agree field by field: the row writer knows neither names nor limits, so a field added on one
 * side only shifts everything after it. The caller provides the memory of each row.
 */
#include "QorHost/ChannelArray.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "VarnexDemo/TrafficRecords.h"

namespace {

// The type texts are NumPy's: byte order ("<" little-endian, "|" none), kind letter, bytes per
// element. Both fields open every table because Encode writes these 16 bytes before it looks at
// the layout.
constexpr SArrayField kTicks = SArrayField::Scalar("ticks", "<i8");
constexpr SArrayField kTime = SArrayField::Scalar("time", "<f8");

constexpr SArrayField kDoubleFields[] = {kTicks, kTime, SArrayField::Scalar("value", "<f8")};
constexpr SArrayField kUInt8Fields[] = {kTicks, kTime, SArrayField::Scalar("value", "|u1")};
constexpr SArrayField kUInt16Fields[] = {kTicks, kTime, SArrayField::Scalar("value", "<u2")};
// The count of "data" is set per channel in the constructor.
constexpr SArrayField kBytesFields[] = {kTicks, kTime, SArrayField::RecordBytes("data")};

// The CAN-family rows; the counters in the order of CanStatisticRecord.
constexpr std::array<SArrayField, 16> CanFields(uint16_t dataBytes) {
  // Frames, status events and statistics share this row, and what a record lacks is zero. A row
  // takes 40 bytes plus dataBytes, 16 of them for ticks and time and 14 for the counters.
  return {kTicks,
          kTime,
          SArrayField::Scalar("kind", "|u1"),
          SArrayField::Scalar("channel", "|u1"),
          SArrayField::Scalar("identifier", "<u4"),
          SArrayField::Scalar("flags", "|u1"),
          SArrayField::Scalar("dlc", "|u1"),
          SArrayField::Scalar("status", "<u2"),
          SArrayField::ByteArray("data", dataBytes),
          SArrayField::Scalar("standard_frames", "<u2"),
          SArrayField::Scalar("standard_remote_frames", "<u2"),
          SArrayField::Scalar("extended_frames", "<u2"),
          SArrayField::Scalar("extended_remote_frames", "<u2"),
          SArrayField::Scalar("error_frames", "<u2"),
          SArrayField::Scalar("counted_status_events", "<u2"),
          SArrayField::Scalar("periods", "<u2")};
}
constexpr std::array<SArrayField, 16> kCanFields = CanFields(sizeof CanFrameRecord::data);
constexpr std::array<SArrayField, 16> kCanFdFields = CanFields(sizeof CanFdFrameRecord::data);

constexpr SArrayField kFlexRayFields[] = {
    kTicks, kTime, SArrayField::Scalar("kind", "|u1"), SArrayField::Scalar("channel", "|u1"),
    SArrayField::Scalar("identifier", "<u2"), SArrayField::Scalar("length", "|u1"),
    SArrayField::ByteArray("data", sizeof FlexRayFrameRecord::payload)};

// Where the counters of a statistic record are, in the order of the rows' counter fields.
constexpr std::size_t kCounters = 7;
// Must keep the order of the fields from standard_frames to periods, as the values are written by
// position.
constexpr std::size_t kOneChannelCounters[kCounters] = {
    offsetof(CanStatisticRecord, standardFrames),       offsetof(CanStatisticRecord, standardRemoteFrames),
    offsetof(CanStatisticRecord, extendedFrames),       offsetof(CanStatisticRecord, extendedRemoteFrames),
    offsetof(CanStatisticRecord, errorFrames),          offsetof(CanStatisticRecord, countedStatusEvents),
    offsetof(CanStatisticRecord, periods)};
// The same seven counters at their places in the two-channel record, so one loop serves both
// forms.
constexpr std::size_t kTwoChannelCounters[kCounters] = {
    offsetof(CanChannelStatisticRecord, standardFrames),  offsetof(CanChannelStatisticRecord, standardRemoteFrames),
    offsetof(CanChannelStatisticRecord, extendedFrames),  offsetof(CanChannelStatisticRecord, extendedRemoteFrames),
    offsetof(CanChannelStatisticRecord, errorFrames),     offsetof(CanChannelStatisticRecord, countedStatusEvents),
    offsetof(CanChannelStatisticRecord, periods)};

// Copies the table, since the constructor changes a count in its own list while the shared table
// is constant.
template <std::size_t N>
std::vector<SArrayField> FieldsOf(const SArrayField (&table)[N]) {
  return std::vector<SArrayField>(table, table + N);
}

template <std::size_t N>
std::vector<SArrayField> FieldsOf(const std::array<SArrayField, N>& table) {
  return std::vector<SArrayField>(table.begin(), table.end());
}

// Appends little-endian fields to a row.
class CRowWriter {
 public:
  explicit CRowWriter(uint8_t* row) : m_at(row) {}
  // Stores the lowest byte first on any machine: Put(0x1234, 2) writes 0x34, 0x12. Higher bytes
  // are dropped, and width may be at most 8, as a shift by 64 bits is undefined.
  void Put(uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) *m_at++ = static_cast<uint8_t>(value >> (8 * i));
  }
  void PutDouble(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    Put(bits, 8);
  }
  void PutBytes(const uint8_t* bytes, std::size_t count) {
    std::memcpy(m_at, bytes, count);
    m_at += count;
  }
  // Unused fields are written out as zeros, so a row does not depend on what its memory held
  // before.
  void PutZeros(std::size_t count) {
    std::memset(m_at, 0, count);
    m_at += count;
  }

 private:
  uint8_t* m_at;
};

uint16_t Read16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

uint32_t Read32(const uint8_t* bytes) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit. The bytes 01 02 03 84 give 0x84030201.
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Both paths through this function write 24 bytes plus the data, in the order of CanFields;
// otherwise rows of different kinds would not line up.
void EncodeCanFamily(bool fd, bool twoBusChannels, const uint8_t* bytes, CRowWriter& row) {
  const std::size_t dataBytes = fd ? sizeof CanFdFrameRecord::data : sizeof CanFrameRecord::data;
  const std::size_t statusAt = fd ? offsetof(CanFdFrameRecord, statusCode) : offsetof(CanFrameRecord, statusCode);
  const std::size_t identifierAt = fd ? offsetof(CanFdFrameRecord, identifier) : offsetof(CanFrameRecord, identifier);
  const uint8_t kind = bytes[0];
  row.Put(kind, 1);
  // The FD flag is masked only for the comparison; the row keeps the kind byte as it came.
  if ((kind & ~CAN_FRAME_KIND_FD_FLAG) == CAN_FRAME_KIND_STATISTIC) {
    row.Put(twoBusChannels ? bytes[offsetof(CanChannelStatisticRecord, channel)] : 0, 1);
    row.PutZeros(4 + 1);  // identifier, flags
    // The one-channel record has a dlc and no channel, the two-channel record a channel and no
    // dlc; the absent one is 0.
    row.Put(twoBusChannels ? 0 : bytes[offsetof(CanStatisticRecord, dlc)], 1);
    row.PutZeros(2 + dataBytes);  // status, data
    const std::size_t* counters = twoBusChannels ? kTwoChannelCounters : kOneChannelCounters;
    for (std::size_t i = 0; i < kCounters; ++i) row.Put(Read16(bytes + counters[i]), 2);
    return;
  }
  const uint32_t identifier = Read32(bytes + identifierAt);
  // Two-channel layouts keep byte 0 of the status field 0 and the channel in byte 1; a status event's
  // code is in data bytes 0 and 1 there.
  row.Put(twoBusChannels ? bytes[statusAt + 1] : 0, 1);
  // The extended mark is a bit inside the record's identifier. It is removed here and goes to the
  // flags field, so the identifier column holds the plain number.
  row.Put(identifier & ~CAN_IDENTIFIER_EXTENDED, 4);
  row.Put((identifier & CAN_IDENTIFIER_EXTENDED) != 0 ? CChannelArray::kFlagExtended : 0, 1);
  // The dlc and data offsets come from CanFrameRecord for both families, which relies on
  // CanFdFrameRecord having them at the same places; identifier and status differ and are chosen
  // above.
  row.Put(bytes[offsetof(CanFrameRecord, dlc)], 1);
  const bool status = (kind & ~CAN_FRAME_KIND_FD_FLAG) == CAN_FRAME_KIND_STATUS;
  const uint8_t* data = bytes + offsetof(CanFrameRecord, data);
  row.Put(twoBusChannels ? (status ? Read16(data) : 0) : Read16(bytes + statusAt), 2);
  row.PutBytes(data, dataBytes);
  // Only statistics carry counters, but the row still needs their 14 bytes.
  row.PutZeros(2 * kCounters);
}

void EncodeFlexRay(const uint8_t* bytes, CRowWriter& row) {
  row.Put(bytes[offsetof(FlexRayFrameRecord, kind)], 1);
  row.Put(bytes[offsetof(FlexRayFrameRecord, channel)], 1);
  row.Put(Read16(bytes + offsetof(FlexRayFrameRecord, identifier)), 2);
  row.Put(bytes[offsetof(FlexRayFrameRecord, length)], 1);
  // The whole payload is copied whatever the length field says, which keeps the row size fixed;
  // readers use length to find the valid part.
  row.PutBytes(bytes + offsetof(FlexRayFrameRecord, payload), sizeof FlexRayFrameRecord::payload);
}

}  // namespace

// The layout starts as Bytes, so a type text that is not in the list below is stored as raw bytes.
CChannelArray::CChannelArray(const SChannelRow& channel)
    : m_layout(ELayout::Bytes), m_twoBusChannels(channel.twoBusChannels), m_valueBytes(channel.valueBytes) {
  struct SLayoutName {
    const char* type;
    ELayout layout;
  };
  static constexpr SLayoutName kLayouts[] = {
      {"double", ELayout::Double}, {"uint8", ELayout::UInt8}, {"uint16", ELayout::UInt16}, {"bytes", ELayout::Bytes},
      {"can", ELayout::Can},       {"canfd", ELayout::CanFd}, {"flexray", ELayout::FlexRay}};
  for (const SLayoutName& name : kLayouts) {
    if (channel.type == name.type) m_layout = name.layout;
  }
  switch (m_layout) {
    case ELayout::Double:
      m_fields = FieldsOf(kDoubleFields);
      break;
    case ELayout::UInt8:
      m_fields = FieldsOf(kUInt8Fields);
      break;
    case ELayout::UInt16:
      m_fields = FieldsOf(kUInt16Fields);
      break;
    case ELayout::Can:
      m_fields = FieldsOf(kCanFields);
      break;
    case ELayout::CanFd:
      m_fields = FieldsOf(kCanFdFields);
      break;
    case ELayout::FlexRay:
      m_fields = FieldsOf(kFlexRayFields);
      break;
    case ELayout::Bytes:
      m_fields = FieldsOf(kBytesFields);
      // Replaces the table's count with the channel's own size: 20 value bytes make a row of 8 + 8
      // + 20 = 36 bytes.
      m_fields.back().count = static_cast<uint16_t>(m_valueBytes);
      break;
  }
  // Summed last, as the bytes case has only just set its count. A double channel comes to 8 + 8 +
  // 8 = 24.
  for (const SArrayField& field : m_fields) m_rowBytes += SizeOf(field);
}

// Number channel 17 becomes "samples_17"; any other kind gives "records_17".
std::string CChannelArray::ArrayName(const SChannelRow& channel) {
  return std::string(channel.kind == "number" ? "samples_" : "records_") + std::to_string(channel.id);
}

// For "<u2" the text from the third character on is "2", so a count of 1 gives 2 bytes; eight
// elements of "|u1" give 8.
std::size_t CChannelArray::SizeOf(const SArrayField& field) {
  // The digits after the kind letter give the bytes of one element.
  return static_cast<std::size_t>(std::stoul(field.type + 2)) * field.count;
}

std::string CChannelArray::Description() const {
  std::string text = "[";
  for (const SArrayField& field : m_fields) {
    // Longer than the opening bracket means that a field is already there.
    if (text.size() > 1) text += ", ";
    text += std::string("('") + field.name + "', '" + field.type + "'";
    // The comma inside the brackets makes it a Python tuple: (8,) is a shape, (8) just a number.
    if (field.count != 1) text += ", (" + std::to_string(field.count) + ",)";
    text += ")";
  }
  return text + "]";
}

// size matters only to the bytes layout. The others read at fixed places, so bytes must hold the
// whole record.
void CChannelArray::Encode(int64_t ticks, double seconds, const uint8_t* bytes, std::size_t size, uint8_t* row) const {
  CRowWriter writer(row);
  writer.Put(static_cast<uint64_t>(ticks), 8);
  writer.PutDouble(seconds);
  switch (m_layout) {
    case ELayout::Double:
      // Copied unchanged, as the sample already has the little-endian order that "<f8" names.
      writer.PutBytes(bytes, 8);
      return;
    case ELayout::UInt8:
      writer.Put(bytes[0], 1);
      return;
    case ELayout::UInt16:
      writer.Put(Read16(bytes), 2);
      return;
    case ELayout::Bytes: {
      // A sample of 5 bytes in a channel of 8 is followed by 3 zeros; a longer one is cut to 8.
      const std::size_t kept = std::min(size, m_valueBytes);
      writer.PutBytes(bytes, kept);
      writer.PutZeros(m_valueBytes - kept);
      return;
    }
    case ELayout::Can:
    case ELayout::CanFd:
      EncodeCanFamily(m_layout == ELayout::CanFd, m_twoBusChannels, bytes, writer);
      return;
    case ELayout::FlexRay:
      EncodeFlexRay(bytes, writer);
      return;
  }
}
