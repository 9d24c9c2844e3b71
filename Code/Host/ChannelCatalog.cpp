#include "ChannelCatalog.h"

#include <algorithm>

#include "VarnexDemo/BusFormats.h"

namespace {

// The demo driver's FlexRay module makes a FlexRay channel of every packet below it, whatever the
// packet's bus format, so its type code marks FlexRay channels too.
constexpr uint16_t kModuleTypeFlexRay = 4;
// A rectangle wave of the periodic-signal module holds each level until its next sample.
constexpr uint16_t kModuleTypePeriodic = 1;
constexpr uint16_t kModuleTypeOutputs = 2;
constexpr uint16_t kPacketTypeRectangle = 1;
// ET_SENSOR_MODE of digital channels.
constexpr uint32_t kSensorModeDigital = 0x10000;

constexpr std::size_t kCanRecordBytes = 16;
constexpr std::size_t kCanFdFrameBytes = 72;
constexpr std::size_t kStatisticRecordBytes = 16;
constexpr std::size_t kFlexRayRecordBytes = 272;
// Frame-kind bit of the statistic records in both CAN layouts.
constexpr uint8_t kStatisticKind = 0x20;

// The identifier table of IndexOf is built while it needs at most this many entries per channel
// (plus kIndexSlack): the host numbers every node, systems and modules included, so a channel's
// identifiers leave gaps, but few.
constexpr std::size_t kIndexEntriesPerChannel = 4;
constexpr std::size_t kIndexSlack = 64;

// ET_DATA_TYPE and the length of its value.
constexpr uint32_t kDataTypeByte = 0;
constexpr uint32_t kDataTypeUInt16 = 3;
constexpr uint32_t kDataTypeDouble = 10;

EChannelLayout NumberLayout(uint32_t dataType, uint32_t dataLength) {
  if (dataType == kDataTypeDouble && dataLength == 8) return EChannelLayout::Double;
  if (dataType == kDataTypeByte && dataLength == 1) return EChannelLayout::UInt8;
  if (dataType == kDataTypeUInt16 && dataLength == 2) return EChannelLayout::UInt16;
  return EChannelLayout::Bytes;
}

}  // namespace

CChannelCatalog::CChannelCatalog(const SConfigurationTree& tree) {
  for (const SNodeInfo& system : tree.systems) Collect(system, 0);
  // Grown by doubling while collected: up to half of it would stay unused for the whole run.
  m_channels.shrink_to_fit();
  Sort();
  BuildIndex();
}

CChannelCatalog::CChannelCatalog(std::vector<SChannel> channels) : m_channels(std::move(channels)) {
  Sort();
  BuildIndex();
}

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

void CChannelCatalog::BuildIndex() {
  m_indexById.clear();
  if (m_channels.empty() || m_channels.size() >= kNoChannel) return;
  // Sorted: the first channel has the lowest identifier, the last the highest.
  m_firstId = m_channels.front().id;
  const uint64_t span = static_cast<uint64_t>(m_channels.back().id) - m_firstId + 1;
  if (span > kIndexEntriesPerChannel * m_channels.size() + kIndexSlack) return;
  m_indexById.assign(static_cast<std::size_t>(span), kNoChannel);
  for (std::size_t i = 0; i < m_channels.size(); ++i) {
    uint32_t& entry = m_indexById[m_channels[i].id - m_firstId];
    // Of channels that share an identifier the first in sorted order answers, as the search does.
    if (entry == kNoChannel) entry = static_cast<uint32_t>(i);
  }
}

SChannel CChannelCatalog::Describe(const SNodeInfo& node, uint16_t moduleType) {
  SChannel channel;
  channel.id = node.id;
  channel.name = node.name;
  channel.sampleRate = node.sampleRate;
  channel.validAndActive = node.validAndActive;
  channel.busFormat = node.busFormat;
  channel.unit = node.dataFormat.unit;
  channel.output = moduleType == kModuleTypeOutputs;
  // Whatever its bus format: a CAN-family code below the FlexRay module names no CAN layout.
  if (moduleType == kModuleTypeFlexRay) {
    channel.layout = EChannelLayout::FlexRay;
    channel.valueBytes = kFlexRayRecordBytes;
    return channel;
  }
  switch (node.busFormat) {
    case BUS_FORMAT_CAN_DUAL:
      channel.twoBusChannels = true;
      [[fallthrough]];
    case BUS_FORMAT_CAN:
      channel.layout = EChannelLayout::Can;
      channel.valueBytes = kCanRecordBytes;
      return channel;
    case BUS_FORMAT_CAN_FD_DUAL:
      channel.twoBusChannels = true;
      [[fallthrough]];
    case BUS_FORMAT_CAN_FD:
      channel.layout = EChannelLayout::CanFd;
      channel.valueBytes = kCanFdFrameBytes;
      return channel;
    default:
      break;
  }
  if (node.busFormat == BUS_FORMAT_FLEXRAY_DUAL) {
    channel.layout = EChannelLayout::FlexRay;
    channel.valueBytes = kFlexRayRecordBytes;
    return channel;
  }
  channel.layout = NumberLayout(node.dataFormat.dataType, node.dataLength);
  channel.valueBytes = node.dataLength;
  channel.holdsValue = node.dataFormat.sensorMode == kSensorModeDigital ||
                       (moduleType == kModuleTypePeriodic && node.typeCode == kPacketTypeRectangle);
  return channel;
}

std::size_t CChannelCatalog::IndexOf(uint32_t id) const {
  if (!m_indexById.empty()) {
    // Wraps for identifiers below the first, which so fall outside the table too.
    const uint32_t offset = id - m_firstId;
    if (offset >= m_indexById.size()) return npos;
    const uint32_t index = m_indexById[offset];
    return index == kNoChannel ? npos : index;
  }
  const auto found = std::lower_bound(m_channels.begin(), m_channels.end(), id,
                                      [](const SChannel& channel, uint32_t wanted) { return channel.id < wanted; });
  if (found == m_channels.end() || found->id != id) return npos;
  return static_cast<std::size_t>(found - m_channels.begin());
}

std::size_t CChannelCatalog::SampleBytes(const SChannel& channel, const uint8_t* value) {
  if (channel.layout == EChannelLayout::CanFd && (value[0] & kStatisticKind) != 0) return kStatisticRecordBytes;
  return channel.valueBytes;
}

std::size_t CChannelCatalog::LargestSample() const {
  std::size_t largest = 8;
  for (const SChannel& channel : m_channels) largest = std::max(largest, channel.valueBytes);
  return largest;
}
