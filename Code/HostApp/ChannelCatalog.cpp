/*
 * Flattens the configuration tree into one list of channels and settles how each channel's samples
 * are laid out and how many bytes they take. Collect walks the tree and Describe turns a channel
 * node into an entry. Both constructors end in Sort, because IndexOf searches by halving and needs
 * the list in identifier order. SampleBytes and LargestSample answer from the sizes that Describe
 * stored.
 */
#include "ChannelCatalog.h"

#include <algorithm>

namespace {

// Bus format codes of the traffic channels.
constexpr uint16_t kBusCan = 258;
constexpr uint16_t kBusCanFd = 259;
constexpr uint16_t kBusCanDual = 264;
constexpr uint16_t kBusCanFdDual = 265;
constexpr uint16_t kBusFlexRayDual = 266;
// The demo driver's FlexRay module makes a FlexRay channel of every packet below it, whatever the
// packet's bus format, so its type code marks FlexRay channels too.
constexpr uint16_t kModuleTypeFlexRay = 4;

constexpr std::size_t kCanRecordBytes = 16;
constexpr std::size_t kCanFdFrameBytes = 72;
constexpr std::size_t kStatisticRecordBytes = 16;
constexpr std::size_t kFlexRayRecordBytes = 272;
// Frame-kind bit of the statistic records in both CAN layouts.
constexpr uint8_t kStatisticKind = 0x20;

// ET_DATA_TYPE and the length of its value.
constexpr uint32_t kDataTypeByte = 0;
constexpr uint32_t kDataTypeUInt16 = 3;
constexpr uint32_t kDataTypeDouble = 10;

// A type code counts only together with its own length: code 10 with 8 bytes is a Double, while
// code 10 with 4 bytes falls through to Bytes and is not read as a number.
EChannelLayout NumberLayout(uint32_t dataType, uint32_t dataLength) {
  if (dataType == kDataTypeDouble && dataLength == 8) return EChannelLayout::Double;
  if (dataType == kDataTypeByte && dataLength == 1) return EChannelLayout::UInt8;
  if (dataType == kDataTypeUInt16 && dataLength == 2) return EChannelLayout::UInt16;
  return EChannelLayout::Bytes;
}

}  // namespace

CChannelCatalog::CChannelCatalog(const SConfigurationTree& tree) {
  for (const SNodeInfo& system : tree.systems) Collect(system, 0);
  Sort();
}

CChannelCatalog::CChannelCatalog(std::vector<SChannel> channels) : m_channels(std::move(channels)) { Sort(); }

// moduleType is the type code of the direct parent, 0 for a system at the top. A channel node ends
// the descent, so nothing below it is collected.
void CChannelCatalog::Collect(const SNodeInfo& node, uint16_t moduleType) {
  if (node.isChannel) {
    m_channels.push_back(Describe(node, moduleType));
    return;
  }
  for (const SNodeInfo& child : node.children) Collect(child, node.typeCode);
}

void CChannelCatalog::Sort() {
  std::sort(m_channels.begin(), m_channels.end(), [](const SChannel& a, const SChannel& b) { return a.id < b.id; });
}

SChannel CChannelCatalog::Describe(const SNodeInfo& node, uint16_t moduleType) {
  SChannel channel;
  channel.id = node.id;
  channel.name = node.name;
  channel.sampleRate = node.sampleRate;
  channel.validAndActive = node.validAndActive;
  channel.busFormat = node.busFormat;
  channel.unit = node.dataFormat.unit;
  // The two-channel formats only add a flag and then share the layout of the one-channel case: 265
  // gives CanFd, 72 bytes and twoBusChannels, 259 the same without the flag.
  switch (node.busFormat) {
    case kBusCanDual:
      channel.twoBusChannels = true;
      [[fallthrough]];
    case kBusCan:
      channel.layout = EChannelLayout::Can;
      channel.valueBytes = kCanRecordBytes;
      return channel;
    case kBusCanFdDual:
      channel.twoBusChannels = true;
      [[fallthrough]];
    case kBusCanFd:
      channel.layout = EChannelLayout::CanFd;
      channel.valueBytes = kCanFdFrameBytes;
      return channel;
    default:
      break;
  }
  if (node.busFormat == kBusFlexRayDual || moduleType == kModuleTypeFlexRay) {
    channel.layout = EChannelLayout::FlexRay;
    channel.valueBytes = kFlexRayRecordBytes;
    return channel;
  }
  channel.layout = NumberLayout(node.dataFormat.dataType, node.dataLength);
  channel.valueBytes = node.dataLength;
  return channel;
}

std::size_t CChannelCatalog::IndexOf(uint32_t id) const {
  const auto found = std::lower_bound(m_channels.begin(), m_channels.end(), id,
                                      [](const SChannel& channel, uint32_t wanted) { return channel.id < wanted; });
  // The search stops at the first identifier that is not smaller, which may be a larger one: with
  // 3 and 7 in the list, 5 lands on 7 and must give npos.
  if (found == m_channels.end() || found->id != id) return npos;
  return static_cast<std::size_t>(found - m_channels.begin());
}

std::size_t CChannelCatalog::SampleBytes(const SChannel& channel, const uint8_t* value) {
  // A CAN FD channel mixes two record sizes, told apart by the first byte: with bit 0x20 set the
  // sample has 16 bytes, otherwise 72. For this layout value must therefore point to at least one
  // readable byte.
  if (channel.layout == EChannelLayout::CanFd && (value[0] & kStatisticKind) != 0) return kStatisticRecordBytes;
  return channel.valueBytes;
}

std::size_t CChannelCatalog::LargestSample() const {
  // Starting at 8 gives an empty catalog, or one of short values only, a size of 8 and not 0.
  std::size_t largest = 8;
  for (const SChannel& channel : m_channels) largest = std::max(largest, channel.valueBytes);
  return largest;
}
