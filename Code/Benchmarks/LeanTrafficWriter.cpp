/*
 * Turns recorded CAN FD frame records into a candump text log and a pcapng capture in one pass.
 * Write filters and checks the records, and WriteFrame formats each frame into the buffers of both
 * files. A frame whose bus or kind is not carried goes into neither, so the lines and packet
 * blocks correspond one to one. The caller supplies the start of the pcapng file, which has to
 * precede the first packet block.
 */
#include "LeanTrafficWriter.h"

#include <charconv>
#include <cstring>
#include <stdexcept>

#include "LeanFile.h"
#include "VarnexDemo/TrafficRecords.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr uint8_t kFdDataLengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
constexpr char kBusNames[2][7] = {" can0 ", " can1 "};
constexpr std::size_t kBusNameChars = 6;

// Reads byte by byte, so neither alignment nor the machine's byte order matters.
uint32_t Le32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// Pads with zeros on the left, 42 at width 6 giving 000042; a value wider than width is written in
// full.
char* Padded(char* at, uint64_t value, int width) {
  char digits[20];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  for (int i = static_cast<int>(end - digits); i < width; ++i) *at++ = '0';
  std::memcpy(at, digits, static_cast<std::size_t>(end - digits));
  return at + (end - digits);
}

char* HexBytes(char* at, const uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    *at++ = kHex[bytes[i] >> 4];
    *at++ = kHex[bytes[i] & 0x0F];
  }
  return at;
}

// An extended identifier takes eight hex digits and a standard one three, so a standard 0x1A is
// written 01A.
char* Identifier(char* at, uint32_t identifier) {
  const bool extended = (identifier & CAN_IDENTIFIER_EXTENDED) != 0;
  const uint32_t value = extended ? identifier & 0x1FFFFFFFu : identifier & 0x7FFu;
  for (int shift = extended ? 28 : 8; shift >= 0; shift -= 4) *at++ = kHex[(value >> shift) & 0x0F];
  return at;
}

uint8_t* Put32(uint8_t* at, uint32_t value) {
  std::memcpy(at, &value, 4);  // the benchmark runs on little-endian machines only, as pcapng here is
  return at + 4;
}

// One frame of a record: its candump line and its enhanced packet block.
void WriteFrame(const CanFdFrameRecord& record, uint8_t kind, int64_t wall, CLeanFile& candump, CLeanFile& pcapng) {
  const uint8_t bus = record.statusCode[1];
  // Only two bus names exist, so other buses are left out before anything is formatted.
  if (bus > 1) return;
  const uint32_t identifier = Le32(record.identifier);
  const bool extended = (identifier & CAN_IDENTIFIER_EXTENDED) != 0;
  const uint8_t classicLength = record.dlc > 8 ? 8 : record.dlc;
  // From 100 ns ticks to microseconds: a wall of 15000000 gives 1500000, printed as
  // (0000000001.500000).
  const int64_t micros = wall / 10;
  char* at = candump.At();
  *at++ = '(';
  at = Padded(at, static_cast<uint64_t>(micros / 1000000), 10);
  *at++ = '.';
  at = Padded(at, static_cast<uint64_t>(micros % 1000000), 6);
  *at++ = ')';
  std::memcpy(at, kBusNames[bus], kBusNameChars);
  at += kBusNameChars;
  // The packet: identifier with its flags, length, FD flags, two reserved bytes, the data.
  uint32_t canId = extended ? (identifier & 0x1FFFFFFFu) | 0x80000000u : identifier & 0x7FFu;
  uint8_t length = 0;
  uint8_t flags = 0;
  std::size_t dataBytes = 8;
  std::size_t copied = 0;
  switch (kind) {
    case CAN_FRAME_KIND_DATA:
    case CAN_FRAME_KIND_TRANSMIT:
      at = Identifier(at, identifier);
      *at++ = '#';
      *at++ = '#';
      *at++ = '0';
      // The code is an index, not a byte count: 13 stands for 32 bytes. The mask keeps it inside
      // the table.
      length = kFdDataLengths[record.dlc & 0x0F];
      at = HexBytes(at, record.data, length);
      flags = 0x04;
      // The packet has room for 64 bytes whatever the length; the rest is filled with zeros below.
      dataBytes = 64;
      copied = length;
      break;
    case CAN_FRAME_KIND_REMOTE:
      at = Identifier(at, identifier);
      *at++ = '#';
      *at++ = 'R';
      at = std::to_chars(at, at + 2, unsigned{classicLength}).ptr;
      canId |= 0x40000000u;
      // copied stays 0: a remote frame states a length but carries no data.
      length = classicLength;
      break;
    case CAN_FRAME_KIND_ERROR:
      // 25 is the text without its terminator; canId below repeats the same identifier.
      std::memcpy(at, "20000088#0000000000000000", 25);
      at += 25;
      canId = 0x20000088u;
      length = 8;
      break;
    default:
      // The text formatted so far is not advanced over, so the next frame overwrites it.
      return;  // a kind that neither format carries: nothing committed
  }
  *at++ = '\n';
  candump.Advance(at);

  const uint32_t captured = static_cast<uint32_t>(8 + dataBytes);
  // 28 bytes of block header, the packet, then 16 for the direction option, the end of options and
  // the repeated length: 116 for an FD data frame, 60 for the others. Both packet sizes are
  // multiples of 4, so no padding is needed.
  const uint32_t total = 28 + captured + 16;
  auto* block = reinterpret_cast<uint8_t*>(pcapng.At());
  uint8_t* out = Put32(block, 6);
  out = Put32(out, total);
  out = Put32(out, bus);
  // The time stamp is stored as two halves, the high one first.
  out = Put32(out, static_cast<uint32_t>(static_cast<uint64_t>(wall) >> 32));
  out = Put32(out, static_cast<uint32_t>(wall));
  out = Put32(out, captured);
  out = Put32(out, captured);
  *out++ = static_cast<uint8_t>(canId >> 24);
  *out++ = static_cast<uint8_t>(canId >> 16);
  *out++ = static_cast<uint8_t>(canId >> 8);
  *out++ = static_cast<uint8_t>(canId);
  *out++ = length;
  *out++ = flags;
  *out++ = 0;
  *out++ = 0;
  std::memcpy(out, record.data, copied);
  std::memset(out + copied, 0, dataBytes - copied);
  out += dataBytes;
  // Option code 2 in the low half and length 4 in the high half.
  out = Put32(out, 2 | 4u << 16);  // epb_flags, 4 bytes: the direction
  // 2 marks an outbound packet, 1 an inbound one.
  out = Put32(out, kind == CAN_FRAME_KIND_TRANSMIT ? 2u : 1u);
  out = Put32(out, 0);
  // pcapng repeats the block length at the end, so that a reader can also step backwards.
  out = Put32(out, total);
  pcapng.Advance(reinterpret_cast<char*>(out));
}

}  // namespace

void CLeanTrafficWriter::Write(const CSampleRecording& recording, int64_t wallClockOfStart,
                               const std::string& pcapngHead, const std::string& candumpPath,
                               const std::string& pcapngPath) {
  CLeanFile candump(candumpPath);
  CLeanFile pcapng(pcapngPath);
  pcapng.Put(pcapngHead.data(), pcapngHead.size());
  const int64_t start = recording.StartTicks();
  for (std::size_t i = 0; i < recording.Count(); ++i) {
    const uint8_t* bytes = recording.BytesOf(i);
    const uint8_t kind = static_cast<uint8_t>(bytes[0] & ~CAN_FRAME_KIND_FD_FLAG);
    // Skipped before the check below, so these kinds may have another size or lack the FD flag.
    if (kind == CAN_FRAME_KIND_STATUS || kind == CAN_FRAME_KIND_STATISTIC) continue;
    if (recording.SizeOf(i) != sizeof(CanFdFrameRecord) || (bytes[0] & CAN_FRAME_KIND_FD_FLAG) == 0) {
      throw std::runtime_error("record " + std::to_string(i) + " is no CAN FD frame record");
    }
    CanFdFrameRecord record;
    // Copied out, as the recorded bytes need not be aligned for the record type.
    std::memcpy(&record, bytes, sizeof record);
    WriteFrame(record, kind, wallClockOfStart + (recording.StampOf(i) - start), candump, pcapng);
  }
  // Both files must be closed here, or their last blocks would not be written.
  candump.Close();
  pcapng.Close();
}
