// CBusInterfaces: the bus interfaces of a configuration's CAN-family traffic channels. Every active
// CAN or CAN FD channel simulates a bus interface of its own, so each of its bus channels is an
// interface apart: can0, can1, ... in the order of the channel identifiers, bus channel 0 before bus
// channel 1 (a one-channel layout takes one name, a two-channel layout two consecutive ones). One
// traffic channel thus keeps the names can0 (and can1). The user may give other names, one per
// interface in that order.
//
// The one rule by which every output names an interface: the candump log's lines, the pcapng file's
// interface descriptions, the summary's traffic rows, describe's DBC per interface, and the faces
// (a Python run's messages) ask it here.
//
// Built once on the calling thread; read-only afterwards, so that any thread may read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ChannelCatalog.h"

struct SBusInterface {
  std::string name;          // "can0", or the user's name
  std::size_t channelIndex;  // in CChannelCatalog::Channels()
  uint32_t channelId;
  std::string channelName;  // as configured
  uint8_t busChannel;       // 0 or 1
  bool twoBusChannels;      // the channel's layout has bus channels 0 and 1
};

class CBusInterfaces {
 public:
  // names: one per interface, in the order above; empty for can0, can1, ... Throws CHostError (usage)
  // for names that Refusal refuses and for another number of names: the message (after
  // "--candump-names A,B: ") says how many the configuration takes and which channel each one is.
  explicit CBusInterfaces(const CChannelCatalog& catalog, const std::vector<std::string>& names = {});

  // Why these names cannot name interfaces, or empty: each 1 to 15 characters (a network interface's
  // name, which a log replays onto), letters, digits, '_', '-' and '.', beginning with a letter, a
  // digit or '_' (a reader's command line takes "-x" for an option), no two the same. The log's
  // fields are separated by white space and canplayer maps interfaces with '=': neither may be in one.
  static std::string Refusal(const std::vector<std::string>& names);
  // The default name of the interface at this position: "can" and the position.
  static std::string DefaultName(std::size_t position) { return "can" + std::to_string(position); }
  // Whether a channel of the catalog has interfaces: an active CAN or CAN FD channel.
  static bool HasInterfaces(const SChannel& channel) { return channel.IsCanFamily() && channel.validAndActive; }
  // "CAN", "CAN FD, two bus channels", "FlexRay, channels A and B": a traffic channel's layout.
  static const char* LayoutName(const SChannel& channel);

  // In the order of the names.
  const std::vector<SBusInterface>& List() const { return m_interfaces; }
  // The interface of a catalog channel's bus channel; null for a channel without interfaces and a bus
  // channel that its layout does not have. One table load: the writer thread asks for every frame.
  const SBusInterface* Find(std::size_t channelIndex, uint8_t busChannel) const;
  // "can1, can2": the names of a channel's interfaces; empty when it has none.
  std::string NamesOf(std::size_t channelIndex) const;
  // "channel 5 'CAN-1'", "bus channel 1 of channel 6 'CAN FD dual-1'": which channel an interface is
  // (the name with its control characters escaped).
  static std::string Which(const SBusInterface& busInterface);

 private:
  std::vector<SBusInterface> m_interfaces;
  // By channel index: the position in m_interfaces of the channel's bus channel 0, or kNone.
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> m_firstOf;
};
