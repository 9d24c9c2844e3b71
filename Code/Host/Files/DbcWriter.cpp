/*
 * Writes the description of one CAN bus channel as DBC text, in passes over the same message list.
 * The header declares the nodes, then come the messages with their signals, the extra senders, the
 * comments and the attributes. Later passes refer to nodes, messages and signals by name or
 * identifier, so they repeat the tests by which earlier passes left something out. Nothing is kept
 * between passes but the description and the bus channel, and both stay unchanged.
 */
#include "DbcWriter.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "NumberText.h"

namespace {

// The symbols a DBC may hold, as the field's tools write them.
constexpr const char* kNewSymbols[] = {
    "NS_DESC_",     "CM_",          "BA_DEF_",      "BA_",         "VAL_",           "CAT_DEF_",   "CAT_",
    "FILTER",       "BA_DEF_DEF_",  "EV_DATA_",     "ENVVAR_DATA_", "SGTYPE_",       "SGTYPE_VAL_", "BA_DEF_SGTYPE_",
    "BA_SGTYPE_",   "SIG_TYPE_REF_", "VAL_TABLE_",  "SIG_GROUP_",  "SIG_VALTYPE_",   "SIGTYPE_VALTYPE_",
    "BO_TX_BU_",    "BA_DEF_REL_",  "BA_REL_",      "BA_DEF_DEF_REL_", "BU_SG_REL_", "BU_EV_REL_", "BU_BO_REL_",
    "SG_MUL_VAL_",
};

// The receiver of a signal that no node of the file receives.
constexpr const char* kNoReceiver = "Vector__XXX";
constexpr uint32_t kDbcExtended = 0x80000000u;
// Values of the frame format attribute.
constexpr int kStandardCan = 0;
constexpr int kExtendedCan = 1;
// The four format values are positions, counted from 0, in the ENUM list that WriteAttributes puts
// out; the list and these numbers have to change together.
constexpr int kStandardCanFd = 14;
constexpr int kExtendedCanFd = 15;
constexpr double kTicksPerMillisecond = CTrafficDescription::kTicksPerSecond / 1000.0;
// Serves both as the upper limit in the attribute's definition and as the clamp for its values, so
// no written cycle time falls outside the declared range.
constexpr int64_t kLongestCycleMilliseconds = 2147483647;

// The cycle time attribute holds whole milliseconds; a period below one is given as 1 and its exact
// value in the message's comment.
int64_t CycleMilliseconds(int64_t ticks) {
  const int64_t rounded = static_cast<int64_t>(std::llround(static_cast<double>(ticks) / kTicksPerMillisecond));
  // A period of 0.2 ms rounds to 0 and is raised to 1, because 0 is the attribute's default and
  // would look like a message without a cycle. 2.5 ms rounds away from zero to 3.
  return std::min(std::max<int64_t>(rounded, 1), kLongestCycleMilliseconds);
}

std::string Seconds(int64_t ticks) {
  return CNumberText::Shortest(static_cast<double>(ticks) / CTrafficDescription::kTicksPerSecond) + " s";
}

int FrameFormat(const SDescribedMessage& message) {
  if (message.frame->extended) return message.fd ? kExtendedCanFd : kExtendedCan;
  return message.fd ? kStandardCanFd : kStandardCan;
}

const char* KindText(TrafficFrameKind kind) {
  switch (kind) {
    case TRAFFIC_FRAME_TRANSMIT:
      return "transmit frame";
    case TRAFFIC_FRAME_REMOTE:
      return "remote frame";
    case TRAFFIC_FRAME_DATA:
      break;
  }
  return "data frame";
}

const char* SwitchText(TrafficFrameSwitch enabledBy) {
  switch (enabledBy) {
    case TRAFFIC_SWITCH_DATA:
      return "dataFrames";
    case TRAFFIC_SWITCH_TRANSMIT:
      return "transmitFrames";
    case TRAFFIC_SWITCH_REMOTE:
      return "remoteFrames";
    case TRAFFIC_SWITCH_NONE:
      break;
  }
  return "";
}

}  // namespace

// The description is held by reference, so it has to outlive the writer.
CDbcWriter::CDbcWriter(const CTrafficDescription& description, uint8_t busChannel)
    : m_description(description), m_busChannel(busChannel) {}

std::string CDbcWriter::NodeName(const SDescribedChannel& channel) { return "Channel" + std::to_string(channel.id); }

uint32_t CDbcWriter::DbcIdentifier(const SDescribedMessage& message) {
  // The flag keeps equal numbers of both kinds apart: standard 0x123 is written as 291, extended
  // 0x123 as 2147483939.
  return message.frame->extended ? message.identifier | kDbcExtended : message.identifier;
}

uint8_t CDbcWriter::LengthWithin(const TrafficSignal& signal, uint16_t bytes) {
  // Signals are little-endian, so cutting at the end of the data drops the highest bits and keeps
  // the start bit valid. With 8 bytes, a 16-bit signal at bit 56 has room for 8 bits; one at bit
  // 64 has none and gives 0, which callers take as "leave it out".
  const int room = 8 * bytes - signal.startBit;
  if (room <= 0) return 0;
  return static_cast<uint8_t>(std::min<int>(signal.length, room));
}

std::string CDbcWriter::Quoted(const std::string& text) {
  std::string quoted = text;
  for (char& c : quoted) {
    if (c == '"') c = '\'';
    if (c == '\\') c = '/';
    // Without the cast, bytes of UTF-8 characters would be negative where char is signed, compare
    // below the space and be blanked.
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7F) c = ' ';
  }
  return quoted;
}

bool CDbcWriter::SendsOnThisBus(const SDescribedChannel& channel) const {
  // Senders are stored as indexes into Channels(), and the index is taken from the element's
  // address. The argument must therefore be a reference into that very vector; a copy would give a
  // meaningless index.
  const std::size_t index = static_cast<std::size_t>(&channel - m_description.Channels().data());
  for (const SDescribedMessage& message : Messages()) {
    if (std::find(message.senders.begin(), message.senders.end(), index) != message.senders.end()) return true;
  }
  return false;
}

void CDbcWriter::Write(std::ostream& out) const {
  WriteHeader(out);
  for (const SDescribedMessage& message : Messages()) WriteMessage(out, message);
  for (const SDescribedMessage& message : Messages()) {
    // The BO_ line has room for one sender, the first. Messages with several get a line naming all
    // of them, such as "BO_TX_BU_ 291 : Channel1,Channel2;".
    if (message.senders.size() < 2) continue;
    out << "BO_TX_BU_ " << DbcIdentifier(message) << " :";
    const char* separator = " ";
    for (const std::size_t sender : message.senders) {
      out << separator << NodeName(m_description.Channels()[sender]);
      separator = ",";
    }
    out << ";\n";
  }
  out << "\n";
  WriteComments(out);
  WriteAttributes(out);
}

void CDbcWriter::WriteHeader(std::ostream& out) const {
  out << "VERSION \"\"\n\n\nNS_ :\n";
  for (const char* symbol : kNewSymbols) out << "\t" << symbol << "\n";
  out << "\nBS_:\n\nBU_:";
  for (const SDescribedChannel& channel : m_description.Channels()) {
    // A channel that sends nothing on this bus gets no node. WriteComments applies the same test,
    // so it never comments on an undeclared one.
    if (SendsOnThisBus(channel)) out << " " << NodeName(channel);
  }
  out << "\n\n";
}

void CDbcWriter::WriteMessage(std::ostream& out, const SDescribedMessage& message) const {
  // Relies on every message having at least one sender; front() on an empty list is undefined.
  out << "BO_ " << DbcIdentifier(message) << " " << message.Name() << ": " << message.largestBytes << " "
      << NodeName(m_description.Channels()[message.senders.front()]) << "\n";
  const TrafficFrame& frame = *message.frame;
  for (uint8_t s = 0; s < frame.signalCount; ++s) {
    const TrafficSignal& signal = frame.signals[s];
    const uint8_t length = LengthWithin(signal, message.largestBytes);
    if (length == 0) continue;
    // "@1+" marks little-endian and unsigned, "(1,0)" factor 1 and offset 0, so raw and physical
    // values are equal. The range is asked for with the identifier, as it may differ between
    // messages of the same frame.
    out << " SG_ " << signal.name << " : " << signal.startBit << "|" << static_cast<unsigned>(length) << "@1+ (1,0) ["
        << TrafficSignalMinimum(frame, signal, message.identifier) << "|"
        << TrafficSignalMaximum(frame, signal, message.identifier) << "] \"\" " << kNoReceiver << "\n";
  }
  out << "\n";
}

std::string CDbcWriter::NodeComment(const SDescribedChannel& channel) const {
  return "traffic channel " + std::to_string(channel.id) + " '" + channel.name + "' (" + channel.LayoutName() + ", " +
         CNumberText::Shortest(channel.sampleRate) + " samples per second: one period every " +
         Seconds(channel.periodTicks) + ")";
}

std::string CDbcWriter::MessageComment(const SDescribedMessage& message) const {
  const TrafficFrame& frame = *message.frame;
  std::string text = std::string(frame.meaning) + ". A " + KindText(frame.kind);
  // The text is never empty here, since ". A " has been appended. The cast is needed because
  // toupper is undefined for negative values.
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  // A nonzero count of samples marks a periodic frame; zero means the frame is picked by a random
  // draw, and the draw range is described instead.
  if (frame.samplesPerPeriod != 0) {
    text += " sent once per period (every " + std::to_string(frame.samplesPerPeriod) + " samples of its channel's rate)";
    text += "; the shortest period of its senders is " + Seconds(message.shortestPeriodTicks);
  } else {
    text += " sent at random: in a period whose draw r is " + std::to_string(frame.firstDraw) + " to " +
            std::to_string(frame.lastDraw);
    if (frame.identifierIsDraw) text += " (this identifier: r = " + std::to_string(message.identifier) + ")";
    if (frame.enabledBy != TRAFFIC_SWITCH_NONE) {
      text += std::string(", with the traffic module's switch ") + SwitchText(frame.enabledBy) + " on";
    }
    // Remote frames carry no data, so the remark about signals lost to a short DLC does not apply
    // to them.
    if (frame.kind != TRAFFIC_FRAME_REMOTE) {
      text += "; its DLC is drawn, so a frame may be shorter than the message and carry only the signals within its data";
    }
  }
  text += ". Sent by";
  for (const std::size_t sender : message.senders) {
    const SDescribedChannel& channel = m_description.Channels()[sender];
    // CAN FD has no remote frames, so a remote frame is called CAN even when its sender is a CAN
    // FD channel.
    text += " " + NodeName(channel) + (channel.IsCanFd() && frame.kind != TRAFFIC_FRAME_REMOTE ? " (CAN FD)" : " (CAN)");
  }
  for (uint8_t s = 0; s < frame.signalCount; ++s) {
    // Only signals lost entirely are named here, as they have no SG_ line to comment on. Partly
    // cut ones are explained in their own signal comment.
    if (LengthWithin(frame.signals[s], message.largestBytes) == 0) {
      text += std::string(". Its signal ") + frame.signals[s].name + " lies beyond its largest data and is left out";
    }
  }
  return text + ".";
}

void CDbcWriter::WriteComments(std::ostream& out) const {
  // The whole sentence passes through Quoted because the configuration path may hold backslashes
  // or quotes that would break the DBC string.
  out << "CM_ \""
      << Quoted("The simulated traffic of the configuration " + m_description.ConfigurationPath() + " on bus channel " +
                std::to_string(m_busChannel) + " (candump interface can" + std::to_string(m_busChannel) +
                " unless renamed): the data, transmit and remote frames that its active traffic channels can send. "
                "Error frames, status events and statistic records are reports of the bus interface, no frames that a "
                "node sends, and have no message here. Every signal is unsigned, little-endian (Intel), factor 1.")
      << "\";\n";
  for (const SDescribedChannel& channel : m_description.Channels()) {
    if (SendsOnThisBus(channel)) out << "CM_ BU_ " << NodeName(channel) << " \"" << Quoted(NodeComment(channel)) << "\";\n";
  }
  for (const SDescribedMessage& message : Messages()) {
    out << "CM_ BO_ " << DbcIdentifier(message) << " \"" << Quoted(MessageComment(message)) << "\";\n";
    const TrafficFrame& frame = *message.frame;
    for (uint8_t s = 0; s < frame.signalCount; ++s) {
      const TrafficSignal& signal = frame.signals[s];
      const uint8_t length = LengthWithin(signal, message.largestBytes);
      // The same test as in WriteMessage, so that no comment refers to a signal the file does not
      // declare.
      if (length == 0) continue;
      std::string text = signal.meaning;
      // A 16-bit signal at bit 56 of an 8-byte message reads "its lowest 8 of 16 bits, as the
      // message has at most 8 data bytes".
      if (length < signal.length) {
        text += "; its lowest " + std::to_string(length) + " of " + std::to_string(signal.length) +
                " bits, as the message has at most " + std::to_string(message.largestBytes) + " data bytes";
      }
      out << "CM_ SG_ " << DbcIdentifier(message) << " " << signal.name << " \"" << Quoted(text) << "\";\n";
    }
  }
}

void CDbcWriter::WriteAttributes(std::ostream& out) const {
  bool anyFd = false;
  // A single CAN FD message is enough to make the bus type of the whole file "CAN FD".
  for (const SDescribedMessage& message : Messages()) anyFd = anyFd || message.fd;
  out << "BA_DEF_  \"BusType\" STRING ;\n"
      << "BA_DEF_ BO_  \"GenMsgCycleTime\" INT 0 " << kLongestCycleMilliseconds << ";\n"
      << "BA_DEF_ BO_  \"VFrameFormat\" ENUM  \"StandardCAN\",\"ExtendedCAN\",\"reserved\",\"J1939PG\",\"reserved\","
         "\"reserved\",\"reserved\",\"reserved\",\"reserved\",\"reserved\",\"reserved\",\"reserved\",\"reserved\","
         "\"reserved\",\"StandardCAN_FD\",\"ExtendedCAN_FD\";\n"
      << "BA_DEF_DEF_  \"BusType\" \"CAN\";\n"
      << "BA_DEF_DEF_  \"GenMsgCycleTime\" 0;\n"
      << "BA_DEF_DEF_  \"VFrameFormat\" \"StandardCAN\";\n"
      << "BA_ \"BusType\" \"" << (anyFd ? "CAN FD" : "CAN") << "\";\n";
  for (const SDescribedMessage& message : Messages()) {
    // Messages without a period get no line and keep the default of 0 defined above.
    if (message.shortestPeriodTicks != 0) {
      out << "BA_ \"GenMsgCycleTime\" BO_ " << DbcIdentifier(message) << " "
          << CycleMilliseconds(message.shortestPeriodTicks) << ";\n";
    }
    // The format is written as its position in the ENUM, and for every message, even where it
    // equals the default.
    out << "BA_ \"VFrameFormat\" BO_ " << DbcIdentifier(message) << " " << FrameFormat(message) << ";\n";
  }
}
