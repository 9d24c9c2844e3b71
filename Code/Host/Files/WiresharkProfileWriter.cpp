/*
 * Turns a traffic description into the text of one profile file at a time: Write picks the writer
 * by file name, and the writer puts its records on the given stream. Pdus merges the messages of
 * both channels of a bus into one sorted list, and the identifier, signal and CAN tables are built
 * from it. The FlexRay bindings go back to the messages of each channel, because a binding names
 * its channel. PduIdentifier is the key that joins the tables, so all of them must take it from
 * there or compute the same value.
 */
#include "WiresharkProfileWriter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

constexpr uint32_t kCanExtended = 0x80000000u;
constexpr uint32_t kFlexRayPdus = 0x40000000u;
// The cycle count of every FlexRay frame in qorhost's pcapng files.
constexpr unsigned kFlexRayCycle = 0;
// A CAN binding for the frames of every bus.
constexpr unsigned kAnyCanBus = 0;

// Eight digits and the terminating zero fit the buffer with room to spare. No leading zeros: 0x123
// gives "123" and 0 gives "0".
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
  return text;
}

std::string Lower(std::string text) {
  // tolower is undefined for negative values other than EOF, so each char goes through unsigned
  // char first.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return text;
}

// One record of a user table: the fields quoted, comma-separated.
class CRecord {
 public:
  // Meant as a temporary: it lives until the end of the full statement, so the destructor ends the
  // line after the last field. A named record would hold its line open until its scope ends.
  explicit CRecord(std::ostream& out) : m_out(out) {}
  ~CRecord() { m_out << "\n"; }
  CRecord& operator<<(const std::string& field) {
    m_out << (m_first ? "\"" : ",\"") << field << "\"";
    m_first = false;
    return *this;
  }

 private:
  std::ostream& m_out;
  bool m_first = true;
};

void WriteHeader(std::ostream& out, const char* what) {
  out << "# " << what << ", written by qorhost describe from the table of the simulated frames.\n";
}

}  // namespace

// Only a reference is kept, so the description must outlive the writer.
CWiresharkProfileWriter::CWiresharkProfileWriter(const CTrafficDescription& description) : m_description(description) {}

// The top bits keep the kinds apart: standard CAN 0x123 stays 0x123, extended 0x123 becomes
// 0x80000123, and FlexRay frame 5 becomes 0x40000005. This holds while the plain identifiers stay
// below bit 30.
uint32_t CWiresharkProfileWriter::PduIdentifier(const SDescribedMessage& message) {
  if (message.frame->bus == TRAFFIC_BUS_FLEXRAY) return kFlexRayPdus | message.identifier;
  return message.frame->extended ? kCanExtended | message.identifier : message.identifier;
}

std::string CWiresharkProfileWriter::FilterName(const SDescribedMessage& message, const std::string& signal) {
  const char* bus = message.frame->bus == TRAFFIC_BUS_FLEXRAY ? "flexray_" : "can_";
  return bus + Lower(message.Name()) + "_" + Lower(signal);
}

// Channel 0 goes in first, so its name and frame stand for an identifier that both channels carry.
// Channel 1 then adds only new identifiers or raises the size: 16 bytes on channel 0 and 24 on
// channel 1 give one PDU of 24.
std::vector<SDescribedMessage> CWiresharkProfileWriter::Pdus(TrafficFrameBus bus) const {
  std::vector<SDescribedMessage> pdus = m_description.Messages(bus, 0);
  for (const SDescribedMessage& message : m_description.Messages(bus, 1)) {
    const auto same = std::find_if(pdus.begin(), pdus.end(), [&](const SDescribedMessage& pdu) {
      return PduIdentifier(pdu) == PduIdentifier(message);
    });
    if (same == pdus.end()) {
      pdus.push_back(message);
    } else {
      same->largestBytes = std::max(same->largestBytes, message.largestBytes);
    }
  }
  std::sort(pdus.begin(), pdus.end(),
            [](const SDescribedMessage& a, const SDescribedMessage& b) { return PduIdentifier(a) < PduIdentifier(b); });
  return pdus;
}

// The names are compared by content, in the order of kFiles; a name that is not in the list writes
// nothing.
void CWiresharkProfileWriter::Write(const std::string& file, std::ostream& out) const {
  if (file == kFiles[0]) return WritePreferences(out);
  if (file == kFiles[1]) return WriteIdentifiers(out);
  if (file == kFiles[2]) return WriteSignals(out);
  if (file == kFiles[3]) return WriteCanBindings(out);
  if (file == kFiles[4]) return WriteFlexRayBindings(out);
}

void CWiresharkProfileWriter::WritePreferences(std::ostream& out) const {
  out << "# The simulated traffic's profile, written by qorhost describe: the Signal PDU dissector decodes\n"
         "# the payloads that its tables bind.\n"
         "signal_pdu.payload_dissector_activated: TRUE\n";
}

void CWiresharkProfileWriter::WriteIdentifiers(std::ostream& out) const {
  WriteHeader(out, "Signal PDUs: identifier, name");
  for (const TrafficFrameBus bus : {TRAFFIC_BUS_CAN, TRAFFIC_BUS_FLEXRAY}) {
    const char* prefix = bus == TRAFFIC_BUS_FLEXRAY ? "FlexRay_" : "CAN_";
    for (const SDescribedMessage& pdu : Pdus(bus)) CRecord(out) << Hex(PduIdentifier(pdu)) << prefix + pdu.Name();
  }
}

void CWiresharkProfileWriter::WriteSignals(std::ostream& out) const {
  WriteHeader(out,
              "Signals: PDU, count, position, name, filter, type, big-endian, base bits, encoded bits, scaler, "
              "offset, multiplexer, multiplexer value, hidden, sum, average, integral");
  for (const TrafficFrameBus bus : {TRAFFIC_BUS_CAN, TRAFFIC_BUS_FLEXRAY}) {
    for (const SDescribedMessage& pdu : Pdus(bus)) {
      const TrafficFrame& frame = *pdu.frame;
      // The dissector reads the signals one after the other, so data between them is skipped by a
      // hidden field; none of today's frames has such a gap.
      struct SField {
        const TrafficSignal* signal;
        uint16_t bits;
      };
      // The whole list is built before a record is written, since each record carries the total
      // count, hidden gaps included.
      std::vector<SField> fields;
      uint16_t at = 0;
      // Relies on signals that are sorted by start bit and do not overlap: at is the first bit not
      // yet covered by a field.
      for (uint8_t s = 0; s < frame.signalCount; ++s) {
        const TrafficSignal& signal = frame.signals[s];
        // A field holds at most 64 bits, so a wide gap takes several. With at 8 and the next
        // signal at bit 80, the 72 bits become fields of 64 and 8, and at reaches 80.
        for (; at < signal.startBit; at = static_cast<uint16_t>(at + fields.back().bits)) {
          fields.push_back({nullptr, static_cast<uint16_t>(std::min(64, signal.startBit - at))});
        }
        fields.push_back({&signal, signal.length});
        at = static_cast<uint16_t>(at + signal.length);
      }
      for (std::size_t position = 0; position < fields.size(); ++position) {
        const SField& field = fields[position];
        // Named as in the DBC, for the message, so that no two signals of the profile share a name.
        const std::string signal = field.signal != nullptr ? field.signal->name : "Gap" + std::to_string(position);
        const std::string name = pdu.SignalName(signal);
        const std::string filter = FilterName(pdu, signal);
        // The smallest of 8, 16, 32 and 64 that holds the field: 1 bit gives 8, 12 bits give 16,
        // 33 bits give 64.
        const uint16_t base = field.bits <= 8 ? 8 : field.bits <= 16 ? 16 : field.bits <= 32 ? 32 : 64;
        CRecord(out) << Hex(PduIdentifier(pdu)) << std::to_string(fields.size()) << std::to_string(position) << name
                     << filter << "uint" << "FALSE" << std::to_string(base) << std::to_string(field.bits) << "1.0"
                     << "0.0" << "FALSE" << "-1" << (field.signal != nullptr ? "FALSE" : "TRUE") << "FALSE" << "FALSE"
                     << "FALSE";
      }
    }
  }
}

void CWiresharkProfileWriter::WriteCanBindings(std::ostream& out) const {
  WriteHeader(out, "CAN bindings: CAN identifier (bit 31: extended), bus (0: any), PDU");
  for (const SDescribedMessage& pdu : Pdus(TRAFFIC_BUS_CAN)) {
    // Must equal the CAN result of PduIdentifier; here it is the identifier on the bus, while the
    // last field is the key into the PDU table.
    const uint32_t identifier = pdu.frame->extended ? kCanExtended | pdu.identifier : pdu.identifier;
    CRecord(out) << Hex(identifier) << Hex(kAnyCanBus) << Hex(PduIdentifier(pdu));
  }
}

void CWiresharkProfileWriter::WriteFlexRayBindings(std::ostream& out) const {
  WriteHeader(out, "FlexRay bindings: channel (0: A, 1: B), cycle, frame identifier, PDU");
  for (uint8_t channel = 0; channel < 2; ++channel) {
    // Pdus would drop the second channel of a frame sent on both. Here such a frame gets two
    // records, which differ in the channel and name the same PDU.
    for (const SDescribedMessage& message : m_description.Messages(TRAFFIC_BUS_FLEXRAY, channel)) {
      CRecord(out) << Hex(channel) << Hex(kFlexRayCycle) << Hex(message.identifier) << Hex(PduIdentifier(message));
    }
  }
}
