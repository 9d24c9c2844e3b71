/*
 * Works out which frames the active traffic channels of a configuration send, and groups them into
 * messages by identifier and bus channel. The constructor walks the tree's systems and modules,
 * turns each suitable channel node into an SDescribedChannel and sorts these by identifier. Only
 * then does it build the four message lists, because messages refer to their senders by index into
 * the sorted channels. A message arises by asking every channel, through Sends and BusChannelsOf,
 * whether it puts a row of the frame table on the bus channel in question.
 */
#include "TrafficDescription.h"

#include <algorithm>
#include <tuple>

#include "VarnexDemo/BusFormats.h"

namespace {

// Node kinds of the configuration and the demo driver's traffic modules.
constexpr uint16_t kNodeKindModule = 33;
constexpr uint16_t kModuleTypeCanTraffic = 3;
constexpr uint16_t kModuleTypeFlexRayTraffic = 4;
// The CAN-family module makes a traffic packet of this type code only.
constexpr uint16_t kPacketTypeTraffic = 7;

// The layout bit of a CAN-family bus format code, or 0 for a code of no layout (such a channel sends nothing).
uint8_t CanLayoutOf(uint16_t busFormat) {
  switch (busFormat) {
    case BUS_FORMAT_CAN:
      return TRAFFIC_LAYOUT_CAN;
    case BUS_FORMAT_CAN_FD:
      return TRAFFIC_LAYOUT_CAN_FD;
    case BUS_FORMAT_CAN_DUAL:
      return TRAFFIC_LAYOUT_CAN_DUAL;
    case BUS_FORMAT_CAN_FD_DUAL:
      return TRAFFIC_LAYOUT_CAN_FD_DUAL;
    default:
      return 0;
  }
}

// A switch of the module: the stored boolean, or the plug-in's value at construction when the
// parameter is missing or no boolean (the plug-in then keeps that value).
bool SwitchOf(const SNodeInfo& module, const char* name, bool byDefault) {
  for (const SParameter& parameter : module.parameters) {
    // An entry with the right name but another kind is passed over and the search goes on, so the
    // first boolean of that name decides.
    if (parameter.name == name && parameter.kind == SParameter::EKind::Boolean) return parameter.boolean;
  }
  return byDefault;
}

// The period as the plug-in derives it: each step a double operation, truncated to whole ticks.
int64_t PeriodTicks(double sampleRate) {
  // The division comes first and its rounded result is multiplied; another grouping could round
  // differently and land on a neighbouring tick. With 10 samples per period, a rate of 3 gives
  // 3333333.33, then 33333333.3, and so 33333333 ticks.
  const double perSample = CTrafficDescription::kTicksPerSecond / sampleRate;
  const double ticks = perSample * TRAFFIC_SAMPLES_PER_PERIOD;
  return static_cast<int64_t>(ticks);
}

}  // namespace

// The layout must match before a switch is looked at; a frame tied to no switch is then sent
// unconditionally.
bool SDescribedChannel::Sends(const TrafficFrame& frame) const {
  if ((frame.layouts & layout) == 0) return false;
  switch (frame.enabledBy) {
    case TRAFFIC_SWITCH_DATA:
      return dataFrames;
    case TRAFFIC_SWITCH_TRANSMIT:
      return transmitFrames;
    case TRAFFIC_SWITCH_REMOTE:
      return remoteFrames;
    case TRAFFIC_SWITCH_NONE:
      break;
  }
  return true;
}

// The result is a mask, not a channel number. A frame for bus channel 1 gives 0x2 on a two-channel
// layout but falls back to 0x1 on a one-channel layout; a drawn channel gives 0x3 where the layout
// draws, since the frame may then appear on either.
uint8_t SDescribedChannel::BusChannelsOf(const TrafficFrame& frame) const {
  switch (frame.channel) {
    case TRAFFIC_CHANNEL_1:
      return (layout & TRAFFIC_LAYOUTS_TWO_CHANNELS) != 0 ? 0x2 : 0x1;
    case TRAFFIC_CHANNEL_DRAWN:
      return (layout & TRAFFIC_LAYOUTS_DRAWN_CHANNEL) != 0 ? 0x3 : 0x1;
    case TRAFFIC_CHANNEL_0:
      break;
  }
  return 0x1;
}

const char* SDescribedChannel::LayoutName() const {
  switch (layout) {
    case TRAFFIC_LAYOUT_CAN:
      return "CAN";
    case TRAFFIC_LAYOUT_CAN_FD:
      return "CAN FD";
    case TRAFFIC_LAYOUT_CAN_DUAL:
      return "CAN, two bus channels";
    case TRAFFIC_LAYOUT_CAN_FD_DUAL:
      return "CAN FD, two bus channels";
    case TRAFFIC_LAYOUT_FLEXRAY_DUAL:
      return "FlexRay, events on channels A and B";
    default:
      return "FlexRay, events on channel A";
  }
}

std::string SDescribedMessage::Name() const {
  if (!frame->identifierIsDraw) return frame->name;
  // A row named "Transmit" with identifier 25 becomes "Transmit_25", which keeps the messages of
  // one row apart.
  return std::string(frame->name) + "_" + std::to_string(identifier);
}

std::string SDescribedMessage::SignalName(const std::string& signal) const { return Name() + "_" + signal; }

CTrafficDescription::CTrafficDescription(const SConfigurationTree& tree) : m_path(tree.path) {
  for (const SNodeInfo& system : tree.systems) {
    for (const SNodeInfo& module : system.children) {
      // Only modules directly below a system are examined.
      if (module.nodeKind == kNodeKindModule && !module.isChannel) Collect(module);
    }
  }
  // Must precede the message lists below: their senders are positions in m_channels, which a later
  // sort would make point at other channels.
  std::sort(m_channels.begin(), m_channels.end(),
            [](const SDescribedChannel& a, const SDescribedChannel& b) { return a.id < b.id; });
  for (uint8_t busChannel = 0; busChannel < 2; ++busChannel) {
    m_messages[0][busChannel] = MessagesOf(TRAFFIC_BUS_CAN, busChannel, npos);
    m_messages[1][busChannel] = MessagesOf(TRAFFIC_BUS_FLEXRAY, busChannel, npos);
  }
}

void CTrafficDescription::Collect(const SNodeInfo& module) {
  if (module.typeCode != kModuleTypeCanTraffic && module.typeCode != kModuleTypeFlexRayTraffic) return;
  for (const SNodeInfo& channel : module.children) {
    if (channel.isChannel && channel.validAndActive) AddChannel(channel, module);
  }
}

void CTrafficDescription::AddChannel(const SNodeInfo& node, const SNodeInfo& module) {
  SDescribedChannel channel;
  channel.id = node.id;
  channel.name = node.name;
  channel.sampleRate = node.sampleRate;
  channel.periodTicks = PeriodTicks(node.sampleRate);
  if (module.typeCode == kModuleTypeFlexRayTraffic) {
    // The FlexRay module makes a FlexRay packet of every node below it; it has no switches.
    channel.layout = node.busFormat == BUS_FORMAT_FLEXRAY_DUAL ? TRAFFIC_LAYOUT_FLEXRAY_DUAL : TRAFFIC_LAYOUT_FLEXRAY;
    channel.transmitFrames = true;
  } else {
    // A node of another packet type gets layout 0, as does an unknown bus format, and is dropped
    // at the end.
    channel.layout = node.typeCode == kPacketTypeTraffic ? CanLayoutOf(node.busFormat) : 0;
    channel.dataFrames = SwitchOf(module, "dataFrames", true);
    channel.transmitFrames = SwitchOf(module, "transmitFrames", false);
    channel.remoteFrames = SwitchOf(module, "remoteFrames", false);
  }
  if (channel.layout != 0) m_channels.push_back(channel);
}

std::size_t CTrafficDescription::IndexOf(uint32_t channelId) const {
  for (std::size_t i = 0; i < m_channels.size(); ++i) {
    if (m_channels[i].id == channelId) return i;
  }
  return npos;
}

std::vector<SDescribedMessage> CTrafficDescription::MessagesOf(std::size_t channel, uint8_t busChannel) const {
  // Also catches npos from IndexOf, which the private overload would otherwise take to mean every
  // channel.
  if (channel >= m_channels.size()) return {};
  const TrafficFrameBus bus = (m_channels[channel].layout & TRAFFIC_LAYOUTS_FLEXRAY) != 0 ? TRAFFIC_BUS_FLEXRAY : TRAFFIC_BUS_CAN;
  return MessagesOf(bus, busChannel, channel);
}

// Tries each identifier of each table row of the bus against the channels and keeps those with at
// least one sender. The size, FD mark and period are gathered over the senders, so they depend on
// which channels are admitted.
std::vector<SDescribedMessage> CTrafficDescription::MessagesOf(TrafficFrameBus bus, uint8_t busChannel,
                                                               std::size_t onlyChannel) const {
  std::vector<SDescribedMessage> messages;
  for (const TrafficFrame& frame : kTrafficFrames) {
    if (frame.bus != bus) continue;
    // A row may span several identifiers: one from 20 to 23 is tried four times and can give four
    // messages.
    for (uint32_t identifier = frame.identifier; identifier <= frame.LastIdentifier(); ++identifier) {
      SDescribedMessage message;
      message.frame = &frame;
      message.identifier = identifier;
      message.busChannel = busChannel;
      for (std::size_t i = 0; i < m_channels.size(); ++i) {
        if (onlyChannel != npos && i != onlyChannel) continue;
        const SDescribedChannel& channel = m_channels[i];
        // For bus channel 1 the tested bit is 0x2, so a mask of 0x3 passes for both bus channels
        // and 0x1 only for bus channel 0.
        if (!channel.Sends(frame) || (channel.BusChannelsOf(frame) & (1u << busChannel)) == 0) continue;
        message.senders.push_back(i);
        // CAN FD has no remote frames, so a remote frame stays a classic one even when an FD
        // channel sends it.
        message.fd = message.fd || (channel.IsCanFd() && frame.kind != TRAFFIC_FRAME_REMOTE);
        message.largestBytes =
            std::max(message.largestBytes, channel.IsCanFd() ? frame.largestFdBytes : frame.largestBytes);
        // Zero stands for no period yet, so the first sender's is taken as it is: senders with
        // 1000000 and 500000 ticks give 500000. A row without samples per period keeps 0.
        if (frame.samplesPerPeriod != 0 &&
            (message.shortestPeriodTicks == 0 || channel.periodTicks < message.shortestPeriodTicks)) {
          message.shortestPeriodTicks = channel.periodTicks;
        }
      }
      if (!message.senders.empty()) messages.push_back(message);
    }
  }
  // The extended flag is compared before the identifier, so standard 0x200 comes ahead of extended
  // 0x100.
  std::sort(messages.begin(), messages.end(), [](const SDescribedMessage& a, const SDescribedMessage& b) {
    return std::make_tuple(a.frame->extended, a.identifier) < std::make_tuple(b.frame->extended, b.identifier);
  });
  return messages;
}

