// CWiresharkProfileWriter: the files of a Wireshark configuration profile that decodes the signals
// of a traffic description in a pcapng file of a run: the Signal PDU dissector's tables (the PDUs,
// their signals, and their bindings to CAN identifiers and to FlexRay channels and frame
// identifiers) and the preference that turns the dissector's payload decoding on.
//
// Every table is a user table in the form the dissector reads: one record per line, each field in
// double quotes, comma-separated; identifiers in hexadecimal without 0x.
//
// Writes on the calling thread into the stream it is given.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "TrafficDescription.h"

class CWiresharkProfileWriter {
 public:
  // The files of the profile, in the order they are written.
  static constexpr const char* kFiles[] = {
      "preferences",
      "Signal_PDU_identifiers",
      "Signal_PDU_signal_list",
      "Signal_PDU_Binding_CAN",
      "Signal_PDU_Binding_FlexRay",
  };

  explicit CWiresharkProfileWriter(const CTrafficDescription& description);
  // file: one of kFiles.
  void Write(const std::string& file, std::ostream& out) const;

  // The Signal PDU identifier of a message: the CAN identifier, with bit 31 for an extended one;
  // 0x40000000 plus the frame identifier for FlexRay.
  static uint32_t PduIdentifier(const SDescribedMessage& message);
  // The display filter field of a signal, after "signal_pdu.": "can_periodic1_counter".
  static std::string FilterName(const SDescribedMessage& message, const std::string& signal);
  // The PDUs of a bus: each identifier once over both bus channels (CAN) or both FlexRay channels,
  // with the larger size.
  std::vector<SDescribedMessage> Pdus(TrafficFrameBus bus) const;

 private:
  void WritePreferences(std::ostream& out) const;
  void WriteIdentifiers(std::ostream& out) const;
  void WriteSignals(std::ostream& out) const;
  void WriteCanBindings(std::ostream& out) const;
  void WriteFlexRayBindings(std::ostream& out) const;

  const CTrafficDescription& m_description;
};
