// CTrafficDescription: the frames that the active traffic channels of a configuration can send, one
// message per bus and identifier, from the table of the frames (VarnexDemo/TrafficFrames.h). What the
// describe command's writers turn into a DBC or a Wireshark profile.
//
// Built once on the calling thread; read-only afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "NodeInfo.h"
#include "VarnexDemo/TrafficFrames.h"

// One active traffic channel as the plug-in will run it.
struct SDescribedChannel {
  uint32_t id = 0;
  std::string name;
  uint8_t layout = 0;  // one TRAFFIC_LAYOUT_* bit
  double sampleRate = 0.0;
  // The period of the periodic pair in host ticks, as the plug-in derives it (f / r * 10, truncated).
  int64_t periodTicks = 0;
  // The module's frame-kind switches that decide which frames exist (FlexRay: all on).
  bool dataFrames = true;
  bool transmitFrames = false;
  bool remoteFrames = false;

  bool Sends(const TrafficFrame& frame) const;
  // Bit 0: bus channel 0 (FlexRay channel A) carries the frame; bit 1: bus channel 1 (B).
  uint8_t BusChannelsOf(const TrafficFrame& frame) const;
  bool IsCanFd() const { return (layout & TRAFFIC_LAYOUTS_CAN_FD) != 0; }
  // "CAN FD, two bus channels" and the like.
  const char* LayoutName() const;
};

// One identifier on one bus channel (FlexRay: channel A or B), with every channel that sends it there.
struct SDescribedMessage {
  const TrafficFrame* frame = nullptr;
  uint32_t identifier = 0;  // without the extended flag
  uint8_t busChannel = 0;
  uint16_t largestBytes = 0;
  // Some sender puts it on the bus as a CAN FD frame.
  bool fd = false;
  std::vector<std::size_t> senders;  // indices into CTrafficDescription::Channels()
  // Periodic frames: the shortest period of its senders, in host ticks; 0 for events.
  int64_t shortestPeriodTicks = 0;
  // The message's name: the row's, with the identifier for a row of one identifier per draw.
  std::string Name() const;
  // A signal's name in the files: the message's name before the row's, so that no two signals of a
  // DBC or a profile share a name ("Periodic2_Counter", "Transmit_25_Draw").
  std::string SignalName(const std::string& signal) const;
};

class CTrafficDescription {
 public:
  // The host clock's ticks per second, with which the plug-in derives the periods.
  static constexpr double kTicksPerSecond = 1e7;

  explicit CTrafficDescription(const SConfigurationTree& tree);

  const std::string& ConfigurationPath() const { return m_path; }
  const std::vector<SDescribedChannel>& Channels() const { return m_channels; }
  // The index in Channels() of the channel with this identifier, or npos.
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::size_t IndexOf(uint32_t channelId) const;
  // The messages of a bus channel (0 or 1; FlexRay: A or B) over all channels, each with the largest
  // size of its senders, ordered by extended flag and identifier.
  const std::vector<SDescribedMessage>& Messages(TrafficFrameBus bus, uint8_t busChannel) const {
    return m_messages[bus == TRAFFIC_BUS_CAN ? 0 : 1][busChannel != 0 ? 1 : 0];
  }
  // The messages that one channel (an index in Channels()) sends on one of its bus channels: the
  // traffic of one bus interface, at the sizes and in the frame format of that channel alone.
  std::vector<SDescribedMessage> MessagesOf(std::size_t channel, uint8_t busChannel) const;

 private:
  void Collect(const SNodeInfo& module);
  void AddChannel(const SNodeInfo& channel, const SNodeInfo& module);
  // The messages of the bus channel sent by one channel, or by every channel for npos.
  std::vector<SDescribedMessage> MessagesOf(TrafficFrameBus bus, uint8_t busChannel, std::size_t onlyChannel) const;

  std::string m_path;
  std::vector<SDescribedChannel> m_channels;
  // By bus (CAN, FlexRay) and bus channel.
  std::vector<SDescribedMessage> m_messages[2][2];
};
