/*
 * Turns bus traffic samples into a pcapng capture. The constructor writes the section header and
 * then the interface blocks, numbering them as it goes; Write later finds a sample's channel among
 * those numbers, decodes the sample, builds a SocketCAN or FlexRay frame on the stack and wraps it
 * in an enhanced packet block. Header blocks grow in a CBlock because their texts vary in length,
 * while packets are laid directly into space reserved in m_buffer. The numbering is the link
 * between both stages: packets refer to interfaces by their order in the file, so every interface
 * block must precede the first packet.
 */
#include "PcapngWriter.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// This type reads the same in either byte order, so a reader can recognise the block before the
// magic has told it the order.
constexpr uint32_t kBlockSectionHeader = 0x0A0D0D0A;
constexpr uint32_t kBlockInterface = 0x00000001;
constexpr uint32_t kBlockEnhancedPacket = 0x00000006;
// Put32 stores this as 4D 3C 2B 1A, which declares the whole section little-endian.
constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;

constexpr uint16_t kOptionEnd = 0;
constexpr uint16_t kOptionShbHardware = 2;
constexpr uint16_t kOptionShbOs = 3;
constexpr uint16_t kOptionShbUserApplication = 4;
constexpr uint16_t kOptionIfName = 2;
constexpr uint16_t kOptionIfDescription = 3;
constexpr uint16_t kOptionIfTsResolution = 9;
constexpr uint16_t kOptionEpbFlags = 2;
// Time stamps in units of 10^-7 s: one tick of the host clock.
constexpr uint8_t kTsResolution = 7;
constexpr int64_t kTsUnitsPerSecond = 10000000;
static_assert(kTsUnitsPerSecond == CTimeBase::kWallClockUnitsPerSecond, "time stamps keep the wall clock's unit");
// epb_flags bits 0-1: the packet's direction.
constexpr uint32_t kEpbInbound = 0x1;
constexpr uint32_t kEpbOutbound = 0x2;

// Registered link types. Each fixes the byte layout that its frame function below must produce.
constexpr uint16_t kLinkTypeSocketCan = 227;
constexpr uint16_t kLinkTypeFlexRay = 210;

// Flag bits that share the identifier's word, above the 29 bits an extended identifier can use.
constexpr uint32_t kCanEff = 0x80000000u;
constexpr uint32_t kCanRtr = 0x40000000u;
// The error flag with the classes protocol violation (0x08) and bus error (0x80).
constexpr uint32_t kCanErrorFrameId = 0x20000088u;
constexpr uint8_t kCanErrorDataBytes = 8;
constexpr uint8_t kCanFdf = 0x04;
constexpr std::size_t kSocketCanHeader = 8;
constexpr std::size_t kCanDataBytes = 8;
constexpr std::size_t kCanFdDataBytes = 64;

constexpr uint8_t kFlexRayChannelB = 0x80;
constexpr uint8_t kFlexRayTypeFrame = 0x01;
constexpr uint8_t kFlexRayNullFrameIndicator = 0x20;  // set: the frame carries data
constexpr std::size_t kFlexRayMaxPayload = 254;
constexpr std::size_t kFlexRayHeaderBytes = 7;
// The polynomial x^11 + x^9 + x^8 + x^7 + x^2 + 1 without its top term, which the shift out of bit
// 10 stands for.
constexpr uint16_t kHeaderCrcPolynomial = 0x385;
constexpr uint16_t kHeaderCrcInit = 0x01A;

// One block being built: body, padded options, and the block total length at both ends.
class CBlock {
 public:
  explicit CBlock(uint32_t type) {
    Put32(type);
    Put32(0);  // the total length, filled in by WriteTo
  }

  void Put8(uint8_t value) { m_bytes.push_back(value); }
  // Splitting by shifts gives little-endian bytes whatever the machine's own order; the wider Puts
  // build on this one.
  void Put16(uint16_t value) {
    Put8(static_cast<uint8_t>(value));
    Put8(static_cast<uint8_t>(value >> 8));
  }
  void Put32(uint32_t value) {
    Put16(static_cast<uint16_t>(value));
    Put16(static_cast<uint16_t>(value >> 16));
  }
  void Put64(uint64_t value) {
    Put32(static_cast<uint32_t>(value));
    Put32(static_cast<uint32_t>(value >> 32));
  }
  void PutBytes(const uint8_t* bytes, std::size_t count) { m_bytes.insert(m_bytes.end(), bytes, bytes + count); }
  // Counts from the start of the block, which works because everything before the current option
  // already ends on a word. A text of 5 bytes after its 4-byte option head makes 9, so three zeros
  // follow.
  void Pad() {
    while (m_bytes.size() % 4 != 0) Put8(0);
  }
  void PutOption(uint16_t code, uint32_t value) {
    Put16(code);
    Put16(sizeof value);
    Put32(value);
  }
  void PutOption(uint16_t code, const std::string& value) {
    // An option holds at most 65,535 bytes: a longer text (a name from the configuration) is cut there
    // rather than break the block.
    const std::size_t length = std::min<std::size_t>(value.size(), UINT16_MAX);
    Put16(code);
    // The length field counts the text alone; the zeros from Pad are not part of it.
    Put16(static_cast<uint16_t>(length));
    PutBytes(reinterpret_cast<const uint8_t*>(value.data()), length);
    Pad();
  }
  void EndOptions() {
    Put16(kOptionEnd);
    Put16(0);
  }

  // To be called once, after the last field, since it appends the closing length. The total
  // includes that closing word: a section header without texts has 28 bytes here and records 32.
  // The body must already be a multiple of four bytes.
  void WriteTo(CBlockBuffer& out) {
    const uint32_t total = static_cast<uint32_t>(m_bytes.size() + 4);
    Put32(total);
    for (std::size_t i = 0; i < 4; ++i) m_bytes[4 + i] = static_cast<uint8_t>(total >> (8 * i));
    out.Append(m_bytes.data(), m_bytes.size());
  }

 private:
  std::vector<uint8_t> m_bytes;
};

// SocketCAN frames carry the identifier in network byte order, unlike the pcapng fields around
// them.
uint8_t* PutBigEndian32(uint8_t* at, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) *at++ = static_cast<uint8_t>(value >> shift);
  return at;
}

uint8_t* PutLittleEndian32(uint8_t* at, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) *at++ = static_cast<uint8_t>(value >> shift);
  return at;
}

// An enhanced packet block around data of this many bytes: type, total length, interface, time stamp
// (two words), captured and original length, the data padded to a word, epb_flags (code, length,
// value), the end of the options and the total length again.
constexpr std::size_t kEnhancedPacketFixedBytes = 7 * 4 + 8 + 4 + 4;
// Rounds up to a multiple of four: 13 gives 16, and 16 stays 16.
constexpr std::size_t PaddedToWord(std::size_t bytes) { return (bytes + 3) / 4 * 4; }

// The interface names of the bus channels, as SocketCAN names a host's interfaces.
constexpr const char* kBusNames[] = {"can0", "can1"};

// FlexRay gets a single interface for both of its channels, because its frames name the channel
// themselves.
uint8_t BusChannelCount(const SChannel& channel) { return channel.IsCanFamily() && channel.twoBusChannels ? 2 : 1; }

std::string InterfaceName(const SChannel& channel, uint8_t busChannel) {
  return channel.IsCanFamily() ? channel.name + "/" + kBusNames[busChannel] : channel.name;
}

std::string InterfaceDescription(const SChannel& channel, uint8_t busChannel, const SBusInterface* candump) {
  std::string text = std::string(CBusInterfaces::LayoutName(channel)) + ": ";
  if (channel.IsCanFamily()) text += "bus channel " + std::to_string(busChannel) + " of ";
  text += "channel " + std::to_string(channel.id) + " \"" + channel.name + "\"";
  if (candump != nullptr) text += ", candump interface " + candump->name;
  return text;
}

}  // namespace

CPcapngWriter::CPcapngWriter(std::ostream& out, const CChannelCatalog& catalog, const CBusInterfaces& interfaces,
                             const SPcapngSection& section)
    : m_buffer(out), m_catalog(catalog), m_interfaceOf(catalog.Channels().size(), -1) {
  WriteSectionHeader(section);
  int32_t next = 0;
  for (std::size_t i = 0; i < catalog.Channels().size(); ++i) {
    const SChannel& channel = catalog.Channels()[i];
    // Channels skipped here keep -1 in m_interfaceOf, by which Write drops their samples.
    if (!channel.IsTraffic() || !channel.validAndActive) continue;
    // Only the first number is stored. With a two-channel CAN channel followed by a FlexRay one,
    // the first takes 0 and 1 and the second takes 2.
    m_interfaceOf[i] = next;
    for (uint8_t bus = 0; bus < BusChannelCount(channel); ++bus, ++next) {
      WriteInterface(channel, bus, interfaces.Find(i, bus));
    }
  }
}

void CPcapngWriter::WriteSectionHeader(const SPcapngSection& section) {
  CBlock header(kBlockSectionHeader);
  header.Put32(kByteOrderMagic);
  header.Put16(1);  // version 1.0
  header.Put16(0);
  header.Put64(UINT64_MAX);  // section length not given
  if (!section.hardware.empty()) header.PutOption(kOptionShbHardware, section.hardware);
  if (!section.operatingSystem.empty()) header.PutOption(kOptionShbOs, section.operatingSystem);
  if (!section.application.empty()) header.PutOption(kOptionShbUserApplication, section.application);
  header.EndOptions();
  header.WriteTo(m_buffer);
}

void CPcapngWriter::WriteInterface(const SChannel& channel, uint8_t busChannel, const SBusInterface* candump) {
  CBlock block(kBlockInterface);
  block.Put16(channel.layout == EChannelLayout::FlexRay ? kLinkTypeFlexRay : kLinkTypeSocketCan);
  block.Put16(0);
  block.Put32(0);  // no snapshot length limit
  block.PutOption(kOptionIfName, InterfaceName(channel, busChannel));
  block.PutOption(kOptionIfDescription, InterfaceDescription(channel, busChannel, candump));
  // Passed as a one-byte text so that the option's length is 1; a plain number would choose the
  // 32-bit overload and record a length of 4.
  block.PutOption(kOptionIfTsResolution, std::string(1, static_cast<char>(kTsResolution)));
  block.EndOptions();
  block.WriteTo(m_buffer);
}

void CPcapngWriter::Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) {
  const std::size_t index = m_catalog.IndexOf(channel.id);
  if (index == CChannelCatalog::npos || m_interfaceOf[index] < 0) return;
  const STrafficRecord record = CTrafficRecordDecoder::Decode(channel, sample.bytes.data());
  // FlexRay frames carry their channel in the measurement header; a CAN bus channel has its interface.
  const uint8_t interfaceBus = channel.IsCanFamily() ? record.busChannel : 0;
  // A bus channel beyond the channel's own interfaces would otherwise be added to its first number
  // and land on the next channel's interface.
  if (interfaceBus >= BusChannelCount(channel)) return;
  // Must hold the larger of both formats: 72 bytes for CAN FD, 261 for FlexRay (7 of header and
  // 254 of payload).
  uint8_t data[kLargestFrame];
  const std::size_t size =
      channel.layout == EChannelLayout::FlexRay ? WriteFlexRayFrame(data, record) : WriteSocketCanFrame(data, record);
  // Record kinds that have no frame in the chosen format leave no packet behind.
  if (size == 0) return;
  // pcapng time stamps are unsigned; a wall clock set before 1970 gives the file's earliest time.
  const uint64_t units = static_cast<uint64_t>(std::max<int64_t>(0, time.WallClock(sample.timeStamp, kTsUnitsPerSecond)));
  const std::size_t padded = PaddedToWord(size);
  const auto total = static_cast<uint32_t>(kEnhancedPacketFixedBytes + padded);
  // The writes below must fill exactly total bytes. For a classic CAN frame of 16 bytes that is 28
  // before the data, 16 of data, 8 for the flags, 4 for the end of options and 4 for the length:
  // 60.
  auto* const begin = reinterpret_cast<uint8_t*>(m_buffer.Reserve(total));
  uint8_t* at = PutLittleEndian32(begin, kBlockEnhancedPacket);
  at = PutLittleEndian32(at, total);
  at = PutLittleEndian32(at, static_cast<uint32_t>(m_interfaceOf[index] + interfaceBus));
  // The high word comes first, although each word is little-endian in itself, so this is not the
  // order Put64 would give.
  at = PutLittleEndian32(at, static_cast<uint32_t>(units >> 32));
  at = PutLittleEndian32(at, static_cast<uint32_t>(units));
  at = PutLittleEndian32(at, static_cast<uint32_t>(size));
  at = PutLittleEndian32(at, static_cast<uint32_t>(size));
  std::memcpy(at, data, size);
  std::memset(at + size, 0, padded - size);
  at += padded;
  // Code and length packed into one word: code 2 and length 4 become the bytes 02 00 04 00.
  at = PutLittleEndian32(at, kOptionEpbFlags | (uint32_t{sizeof(uint32_t)} << 16));
  // Remote and error records count as inbound, as does received data.
  at = PutLittleEndian32(at, record.kind == ERecordKind::Transmit ? kEpbOutbound : kEpbInbound);
  at = PutLittleEndian32(at, kOptionEnd);
  at = PutLittleEndian32(at, total);
  m_buffer.Commit(reinterpret_cast<char*>(at));
}

// Gives the same bytes that Write puts into a packet, or an empty vector for a kind without a
// frame.
std::vector<uint8_t> CPcapngWriter::SocketCanFrame(const STrafficRecord& record) {
  uint8_t data[kLargestFrame];
  return std::vector<uint8_t>(data, data + WriteSocketCanFrame(data, record));
}

std::vector<uint8_t> CPcapngWriter::FlexRayFrame(const STrafficRecord& record) {
  uint8_t data[kLargestFrame];
  return std::vector<uint8_t>(data, data + WriteFlexRayFrame(data, record));
}

std::size_t CPcapngWriter::WriteSocketCanFrame(uint8_t* at, const STrafficRecord& record) {
  // Masking keeps stray high bits of the identifier from being read as flags.
  uint32_t id = record.extended ? (record.identifier & 0x1FFFFFFFu) | kCanEff : record.identifier & 0x7FFu;
  std::size_t length = 0;
  std::size_t copied = 0;
  uint8_t flags = 0;
  bool fdFrame = false;
  switch (record.kind) {
    case ERecordKind::Data:
    case ERecordKind::Transmit:
      fdFrame = record.fd;
      length = fdFrame ? CTrafficRecordDecoder::CanFdDataLength(record.dlc) : CTrafficRecordDecoder::CanDataLength(record.dlc);
      copied = length;
      flags = fdFrame ? kCanFdf : 0;
      break;
    // A remote frame states the length it asks for but carries no data: copied stays 0, so its
    // eight data bytes are zero.
    case ERecordKind::Remote:
      id |= kCanRtr;
      length = CTrafficRecordDecoder::CanDataLength(record.dlc);
      break;
    // The record's own identifier is replaced by the error classes, and the eight data bytes that
    // give details stay zero.
    case ERecordKind::Error:
      id = kCanErrorFrameId;
      length = kCanErrorDataBytes;
      break;
    default:
      return 0;
  }
  const std::size_t size = kSocketCanHeader + (fdFrame ? kCanFdDataBytes : kCanDataBytes);
  // data points behind the identifier, so data[0] is the frame's fifth byte and the payload starts
  // at data + 4, the ninth.
  uint8_t* const data = PutBigEndian32(at, id);
  data[0] = static_cast<uint8_t>(length);
  data[1] = flags;
  data[2] = 0;
  data[3] = 0;
  // The data bytes past the length, up to the frame's fixed size, are zero.
  const std::size_t kept = std::min({copied, record.dataCapacity, size - kSocketCanHeader});
  // The copy stops at dataCapacity even when the length code claims more, so nothing is read past
  // the record; the length byte still states the claimed length.
  std::memcpy(data + 4, record.data, kept);
  std::memset(data + 4 + kept, 0, size - kSocketCanHeader - kept);
  return size;
}

std::size_t CPcapngWriter::WriteFlexRayFrame(uint8_t* at, const STrafficRecord& record) {
  if (record.kind != ERecordKind::Data && record.kind != ERecordKind::Transmit) return 0;
  const std::size_t length = std::min<std::size_t>(record.dlc, kFlexRayMaxPayload);
  // The header counts the payload in 16-bit words, rounded up: 5 bytes make 3 words and need one
  // padding byte, for a frame of 13 bytes.
  const uint8_t words = static_cast<uint8_t>((length + 1) / 2);
  const uint16_t frameId = static_cast<uint16_t>(record.identifier & 0x7FF);
  // Both flags are false because the header bytes below leave the sync and startup bits clear; the
  // checksum must cover the same values.
  const uint16_t crc = FlexRayHeaderCrc(false, false, frameId, words);
  at[0] = static_cast<uint8_t>(kFlexRayTypeFrame | (record.busChannel != 0 ? kFlexRayChannelB : 0));
  at[1] = 0;  // no error flags
  // The identifier's upper three bits share this byte with the indicators: identifier 0x123 gives
  // 0x21 here and 0x23 in the next byte.
  at[2] = static_cast<uint8_t>(kFlexRayNullFrameIndicator | (frameId >> 8));
  at[3] = static_cast<uint8_t>(frameId);
  at[4] = static_cast<uint8_t>((words << 1) | ((crc >> 10) & 0x01));
  // The 11 checksum bits span three bytes: bit 10 here below the word count, bits 9 to 2 in the
  // next byte, bits 1 and 0 at the top of the last.
  at[5] = static_cast<uint8_t>(crc >> 2);
  at[6] = static_cast<uint8_t>((crc & 0x03) << 6);  // cycle count 0
  std::memcpy(at + kFlexRayHeaderBytes, record.data, length);
  const std::size_t padding = words * 2u - length;
  std::memset(at + kFlexRayHeaderBytes + length, 0, padding);
  return kFlexRayHeaderBytes + length + padding;
}

uint16_t CPcapngWriter::FlexRayHeaderCrc(bool sync, bool startup, uint16_t frameId, uint8_t payloadWords) {
  // Twenty bits in the order they are sent: sync, startup, 11 of identifier, 7 of word count.
  // Identifier 1 with one word gives 0x81.
  const uint32_t bits = (static_cast<uint32_t>(sync) << 19) | (static_cast<uint32_t>(startup) << 18) |
                        (static_cast<uint32_t>(frameId & 0x7FF) << 7) | (payloadWords & 0x7Fu);
  uint16_t crc = kHeaderCrcInit;
  for (int bit = 19; bit >= 0; --bit) {
    // Taken before the shift, which pushes bit 10 out of the 11-bit register.
    const bool feedback = (((crc >> 10) ^ (bits >> bit)) & 1) != 0;
    crc = static_cast<uint16_t>((crc << 1) & 0x7FF);
    if (feedback) crc ^= kHeaderCrcPolynomial;
  }
  return crc;
}
