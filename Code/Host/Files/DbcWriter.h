// CDbcWriter: the DBC of one CAN bus channel of a traffic description: a node per traffic channel,
// a message per identifier with its largest size, the signals of the table of the frames with their
// ranges, the CAN FD frame format, the cycle time of the periodic pair and a comment on everything.
//
// Writes on the calling thread into the stream it is given.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "TrafficDescription.h"

class CDbcWriter {
 public:
  // busChannel: 0 or 1; the messages of other bus channels stay out.
  CDbcWriter(const CTrafficDescription& description, uint8_t busChannel);
  void Write(std::ostream& out) const;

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
  const std::vector<SDescribedMessage>& Messages() const {
    return m_description.Messages(TRAFFIC_BUS_CAN, m_busChannel);
  }
  bool SendsOnThisBus(const SDescribedChannel& channel) const;

  const CTrafficDescription& m_description;
  const uint8_t m_busChannel;
};
