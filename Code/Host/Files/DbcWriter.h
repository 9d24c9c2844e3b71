// CDbcWriter: the DBC of one bus interface of a traffic description: one bus channel of one CAN or
// CAN FD channel, as the candump log names it (CBusInterfaces). The channel is the file's node; a
// message per identifier it sends there, at the size and in the frame format that channel gives it
// (CAN FD messages only for a CAN FD channel); the signals of the table of the frames with their
// ranges, each named for its message so that no two share a name; the cycle time of the periodic
// pair and a comment on everything.
//
// Writes on the calling thread into the stream it is given.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "TrafficDescription.h"

class CDbcWriter {
 public:
  // The interface interfaceName: bus channel busChannel (0 or 1) of the channel at index channel in
  // description.Channels(); which says which channel it is ("bus channel 1 of channel 6 'CAN FD
  // dual-1'"). A channel of CTrafficDescription::npos gives a DBC without messages.
  CDbcWriter(const CTrafficDescription& description, std::size_t channel, uint8_t busChannel,
             const std::string& interfaceName, const std::string& which);
  void Write(std::ostream& out) const;
  std::size_t MessageCount() const { return m_messages.size(); }

  // The DBC node of a traffic channel: "Channel" and its identifier (names from the configuration
  // may hold anything; they go into the node's comment).
  static std::string NodeName(const SDescribedChannel& channel);
  // The identifier of a message as the DBC writes it: bit 31 set for an extended identifier.
  static uint32_t DbcIdentifier(const SDescribedMessage& message);
  // A signal's length within the message's largest size: a drawn DLC may leave a signal's end out.
  static uint8_t LengthWithin(const TrafficSignal& signal, uint16_t bytes);
  // Text for a quoted DBC string: double quotes and backslashes become single quotes and slashes,
  // control characters spaces.
  static std::string Quoted(const std::string& text);

 private:
  void WriteHeader(std::ostream& out) const;
  void WriteMessage(std::ostream& out, const SDescribedMessage& message) const;
  void WriteComments(std::ostream& out) const;
  void WriteAttributes(std::ostream& out) const;
  std::string MessageComment(const SDescribedMessage& message) const;
  std::string NodeComment(const SDescribedChannel& channel) const;
  // The interface's channel; null for a DBC without one.
  const SDescribedChannel* Channel() const;

  const CTrafficDescription& m_description;
  const std::size_t m_channel;
  const uint8_t m_busChannel;
  const std::string m_interfaceName;
  const std::string m_which;
  const std::vector<SDescribedMessage> m_messages;
};
