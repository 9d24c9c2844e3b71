/*
 * Turns one bus channel of a traffic description into DBC text. The constructor asks the
 * description once for the channel's messages, and Write then walks that fixed list in three
 * passes: definitions, comments, attributes. The later passes refer back to messages and signals
 * by identifier and name, so all of them go through the same helpers for the identifier and for
 * the signal length that fits. Without a channel, the header, comments and attributes still make a
 * complete file, while the code for a single message uses the channel unchecked and relies on the
 * list being empty then.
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
// These numbers are positions, counted from 0, in the VFrameFormat ENUM list that WriteAttributes
// prints. The reserved entries there keep the two FD names at 14 and 15, so list and constants
// must change together.
constexpr int kStandardCanFd = 14;
constexpr int kExtendedCanFd = 15;
constexpr double kTicksPerMillisecond = CTrafficDescription::kTicksPerSecond / 1000.0;
// The largest signed 32-bit number; it is both the limit for CycleMilliseconds and the upper bound
// declared for GenMsgCycleTime, so no written value falls outside its own definition.
constexpr int64_t kLongestCycleMilliseconds = 2147483647;

// The cycle time attribute holds whole milliseconds; a period below one is given as 1 and its exact
// value in the message's comment.
int64_t CycleMilliseconds(int64_t ticks) {
  // Rounds to the nearest millisecond, halves upwards: 2.5 ms gives 3, while 0.2 ms gives 0 and is
  // then raised to 1. The lower bound matters because 0 is the attribute's default, which messages
  // without a period keep.
  const int64_t rounded = static_cast<int64_t>(std::llround(static_cast<double>(ticks) / kTicksPerMillisecond));
  return std::min(std::max<int64_t>(rounded, 1), kLongestCycleMilliseconds);
}

std::string Seconds(int64_t ticks) {
  return CNumberText::Shortest(static_cast<double>(ticks) / CTrafficDescription::kTicksPerSecond) + " s";
}

int FrameFormat(const SDescribedMessage& message) {
  if (message.frame->extended) return message.fd ? kExtendedCanFd : kExtendedCan;
  return message.fd ? kStandardCanFd : kStandardCan;
}

// Data frames leave the switch and share the final return with any value outside the enumeration,
// so the result is never null.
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

// The description is kept by reference and must outlive the writer; the two texts are copied.
CDbcWriter::CDbcWriter(const CTrafficDescription& description, std::size_t channel, uint8_t busChannel,
                       const std::string& interfaceName, const std::string& which)
    : m_description(description),
      m_channel(channel),
      m_busChannel(busChannel),
      m_interfaceName(interfaceName),
      m_which(which),
      m_messages(description.MessagesOf(channel, busChannel)) {}

// Any index past the end gives null, not just npos, so callers need only the one test.
const SDescribedChannel* CDbcWriter::Channel() const {
  return m_channel < m_description.Channels().size() ? &m_description.Channels()[m_channel] : nullptr;
}

std::string CDbcWriter::NodeName(const SDescribedChannel& channel) { return "Channel" + std::to_string(channel.id); }

// An extended CAN identifier has 29 bits, so bit 31 is free to carry the mark: extended identifier
// 1 is written as 2147483649, standard identifier 1 as 1.
uint32_t CDbcWriter::DbcIdentifier(const SDescribedMessage& message) {
  return message.frame->extended ? message.identifier | kDbcExtended : message.identifier;
}

uint8_t CDbcWriter::LengthWithin(const TrafficSignal& signal, uint16_t bytes) {
  // Signed, as a signal may start beyond the data. A 16-bit signal at bit 56 has 8 bits of room in
  // 8 bytes and is cut to 8; in 7 bytes the room is 0 and the signal is dropped.
  const int room = 8 * bytes - signal.startBit;
  if (room <= 0) return 0;
  return static_cast<uint8_t>(std::min<int>(signal.length, room));
}

std::string CDbcWriter::Quoted(const std::string& text) {
  std::string quoted = text;
  for (char& c : quoted) {
    if (c == '"') c = '\'';
    if (c == '\\') c = '/';
    // The cast keeps UTF-8 text whole: where char is signed, bytes from 0x80 up are negative and
    // would otherwise count as control characters and become spaces.
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7F) c = ' ';
  }
  return quoted;
}

void CDbcWriter::Write(std::ostream& out) const {
  WriteHeader(out);
  for (const SDescribedMessage& message : m_messages) WriteMessage(out, message);
  out << "\n";
  WriteComments(out);
  WriteAttributes(out);
}

void CDbcWriter::WriteHeader(std::ostream& out) const {
  out << "VERSION \"\"\n\n\nNS_ :\n";
  for (const char* symbol : kNewSymbols) out << "\t" << symbol << "\n";
  out << "\nBS_:\n\nBU_:";
  if (Channel() != nullptr) out << " " << NodeName(*Channel());
  out << "\n\n";
}

void CDbcWriter::WriteMessage(std::ostream& out, const SDescribedMessage& message) const {
  out << "BO_ " << DbcIdentifier(message) << " " << message.Name() << ": " << message.largestBytes << " "
      << NodeName(*Channel()) << "\n";
  const TrafficFrame& frame = *message.frame;
  for (uint8_t s = 0; s < frame.signalCount; ++s) {
    const TrafficSignal& signal = frame.signals[s];
    const uint8_t length = LengthWithin(signal, message.largestBytes);
    // WriteComments skips by the same test; if the two differed, a comment would name a signal
    // that the file does not define.
    if (length == 0) continue;
    // In "@1+" the 1 means little-endian and the plus sign unsigned. The length is cast because a
    // stream prints a uint8_t as a character, not as a number.
    out << " SG_ " << message.SignalName(signal.name) << " : " << signal.startBit << "|" << static_cast<unsigned>(length) << "@1+ (1,0) ["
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
  // The text holds at least the ". A " added above, so the first character exists even for an
  // empty meaning. The inner cast is needed since toupper is undefined for negative values.
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (frame.samplesPerPeriod != 0) {
    text += " sent once per period (every " + std::to_string(frame.samplesPerPeriod) + " samples of its channel's rate)";
    text += ": every " + Seconds(message.shortestPeriodTicks);
  } else {
    text += " sent at random: in a period whose draw r is " + std::to_string(frame.firstDraw) + " to " +
            std::to_string(frame.lastDraw);
    if (frame.identifierIsDraw) text += " (this identifier: r = " + std::to_string(message.identifier) + ")";
    // SwitchText returns an empty string for no switch, which would leave a gap in the sentence.
    if (frame.enabledBy != TRAFFIC_SWITCH_NONE) {
      text += std::string(", with the traffic module's switch ") + SwitchText(frame.enabledBy) + " on";
    }
    // Remote frames carry no data, so the remark about shorter data does not apply to them.
    if (frame.kind != TRAFFIC_FRAME_REMOTE) {
      text += "; its DLC is drawn, so a frame may be shorter than the message and carry only the signals within its data";
    }
  }
  text += std::string(". Sent by ") + NodeName(*Channel()) + (message.fd ? " as a CAN FD frame" : " as a classic CAN frame");
  for (uint8_t s = 0; s < frame.signalCount; ++s) {
    // A dropped signal has no SG_ line to attach a comment to, so the message's comment is where a
    // reader learns of it, under its plain name from the table.
    if (LengthWithin(frame.signals[s], message.largestBytes) == 0) {
      text += std::string(". Its signal ") + frame.signals[s].name + " lies beyond its largest data and is left out";
    }
  }
  return text + ".";
}

void CDbcWriter::WriteComments(std::ostream& out) const {
  std::string about = "The simulated traffic of the configuration " + m_description.ConfigurationPath();
  if (Channel() != nullptr) {
    about += " on the bus interface " + m_interfaceName + " of the candump log: " + m_which + " (" +
             Channel()->LayoutName() + "). The data, transmit and remote frames that this channel can send on its bus "
             "channel " + std::to_string(m_busChannel) + "; every other bus channel of every channel is an interface "
             "of its own, with a DBC of its own.";
  } else {
    about += ": it has no active CAN or CAN FD channel, so no frame.";
  }
  // A CM_ without an object keyword describes the whole file. Quoting comes last, over the joined
  // text, because the path and the channel names may hold quotes or backslashes that would break
  // the string.
  out << "CM_ \""
      << Quoted(about + " Error frames, status events and statistic records are reports of the bus interface, no "
                        "frames that a node sends, and have no message here. Every signal is unsigned, little-endian "
                        "(Intel), factor 1, and named for its message.")
      << "\";\n";
  if (Channel() != nullptr) out << "CM_ BU_ " << NodeName(*Channel()) << " \"" << Quoted(NodeComment(*Channel())) << "\";\n";
  for (const SDescribedMessage& message : m_messages) {
    out << "CM_ BO_ " << DbcIdentifier(message) << " \"" << Quoted(MessageComment(message)) << "\";\n";
    const TrafficFrame& frame = *message.frame;
    for (uint8_t s = 0; s < frame.signalCount; ++s) {
      const TrafficSignal& signal = frame.signals[s];
      const uint8_t length = LengthWithin(signal, message.largestBytes);
      if (length == 0) continue;
      std::string text = signal.meaning;
      // For the 16-bit signal at bit 56 of an 8-byte message this adds "its lowest 8 of 16 bits";
      // the low bits are the ones kept because little-endian signals begin with them.
      if (length < signal.length) {
        text += "; its lowest " + std::to_string(length) + " of " + std::to_string(signal.length) +
                " bits, as the message has at most " + std::to_string(message.largestBytes) + " data bytes";
      }
      out << "CM_ SG_ " << DbcIdentifier(message) << " " << message.SignalName(signal.name) << " \"" << Quoted(text)
          << "\";\n";
    }
  }
}

void CDbcWriter::WriteAttributes(std::ostream& out) const {
  // BusType follows the channel, not its messages: a classic frame on a CAN FD channel still gets
  // a classic VFrameFormat below. Without a channel the type is CAN.
  const bool fd = Channel() != nullptr && Channel()->IsCanFd();
  out << "BA_DEF_  \"BusType\" STRING ;\n"
      << "BA_DEF_ BO_  \"GenMsgCycleTime\" INT 0 " << kLongestCycleMilliseconds << ";\n"
      << "BA_DEF_ BO_  \"VFrameFormat\" ENUM  \"StandardCAN\",\"ExtendedCAN\",\"reserved\",\"J1939PG\",\"reserved\","
         "\"reserved\",\"reserved\",\"reserved\",\"reserved\",\"reserved\",\"reserved\",\"reserved\",\"reserved\","
         "\"reserved\",\"StandardCAN_FD\",\"ExtendedCAN_FD\";\n"
      << "BA_DEF_DEF_  \"BusType\" \"CAN\";\n"
      << "BA_DEF_DEF_  \"GenMsgCycleTime\" 0;\n"
      << "BA_DEF_DEF_  \"VFrameFormat\" \"StandardCAN\";\n"
      << "BA_ \"BusType\" \"" << (fd ? "CAN FD" : "CAN") << "\";\n";
  for (const SDescribedMessage& message : m_messages) {
    // A message sent at random has no period and gets no line here, so the default of 0 holds for
    // it.
    if (message.shortestPeriodTicks != 0) {
      out << "BA_ \"GenMsgCycleTime\" BO_ " << DbcIdentifier(message) << " "
          << CycleMilliseconds(message.shortestPeriodTicks) << ";\n";
    }
    out << "BA_ \"VFrameFormat\" BO_ " << DbcIdentifier(message) << " " << FrameFormat(message) << ";\n";
  }
}
