// Every frame that the traffic channels can put on a bus, with its signals: the one description of
// the simulated frames. The plug-in takes its periodic frames from it and checks its event tables
// against it at compile time; hosts describe the frames to the field's decoders from it.
//
// Constants only: any thread may read them at any time.
//
// A frame of the table is one identifier, or for the events whose identifier is their draw one
// identifier per draw. Error frames, status events and statistic records are reports of the bus
// interface, no frame that a node sends with an identifier: they have no row here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VarnexDemo/TrafficRecords.h"

// The layouts that a bus format code selects, as bits, so that a frame names every layout that sends it.
constexpr uint8_t TRAFFIC_LAYOUT_CAN = 0x01;           // 258, one CAN bus channel
constexpr uint8_t TRAFFIC_LAYOUT_CAN_FD = 0x02;        // 259, one CAN FD bus channel
constexpr uint8_t TRAFFIC_LAYOUT_CAN_DUAL = 0x04;      // 264, two CAN bus channels
constexpr uint8_t TRAFFIC_LAYOUT_CAN_FD_DUAL = 0x08;   // 265, two CAN FD bus channels
constexpr uint8_t TRAFFIC_LAYOUT_FLEXRAY = 0x10;       // a FlexRay channel, events on channel A
constexpr uint8_t TRAFFIC_LAYOUT_FLEXRAY_DUAL = 0x20;  // 266, events on channel A or B
constexpr uint8_t TRAFFIC_LAYOUTS_CAN_FAMILY =
    TRAFFIC_LAYOUT_CAN | TRAFFIC_LAYOUT_CAN_FD | TRAFFIC_LAYOUT_CAN_DUAL | TRAFFIC_LAYOUT_CAN_FD_DUAL;
constexpr uint8_t TRAFFIC_LAYOUTS_CAN_FD = TRAFFIC_LAYOUT_CAN_FD | TRAFFIC_LAYOUT_CAN_FD_DUAL;
constexpr uint8_t TRAFFIC_LAYOUTS_FLEXRAY = TRAFFIC_LAYOUT_FLEXRAY | TRAFFIC_LAYOUT_FLEXRAY_DUAL;
// The layouts whose event frames carry a drawn channel, 0 or 1.
constexpr uint8_t TRAFFIC_LAYOUTS_DRAWN_CHANNEL =
    TRAFFIC_LAYOUT_CAN_DUAL | TRAFFIC_LAYOUT_CAN_FD_DUAL | TRAFFIC_LAYOUT_FLEXRAY_DUAL;
// The layouts with two channels for the periodic pair: the two-channel CAN layouts and FlexRay's A and B.
constexpr uint8_t TRAFFIC_LAYOUTS_TWO_CHANNELS = TRAFFIC_LAYOUT_CAN_DUAL | TRAFFIC_LAYOUT_CAN_FD_DUAL | TRAFFIC_LAYOUTS_FLEXRAY;

// A traffic channel falls due once per this many samples of its sample rate: the periodic pair's period.
constexpr uint32_t TRAFFIC_SAMPLES_PER_PERIOD = 10;

// The drawn DLC of a CAN-family event lies below these: 0 to 7 (CAN), 0 to 14 (CAN FD, up to 48 bytes).
constexpr uint8_t CAN_EVENT_DLC_MODULUS = 8;
constexpr uint8_t CAN_FD_EVENT_DLC_MODULUS = 15;
// The drawn payload length of a FlexRay event lies below this: 0 to 251 bytes.
constexpr uint16_t FLEXRAY_EVENT_LENGTH_MODULUS = 252;

// The data bytes of a CAN FD DLC code (0 to 8, then 12, 16, 20, 24, 32, 48, 64); of a classic CAN
// DLC code, the code up to 8.
constexpr uint8_t CanFdBytesOfDlc(uint8_t dlc) {
  constexpr uint8_t kAbove8[7] = {12, 16, 20, 24, 32, 48, 64};
  return dlc <= 8 ? dlc : dlc < 16 ? kAbove8[dlc - 9] : 64;
}
constexpr uint8_t CanBytesOfDlc(uint8_t dlc) { return dlc < 8 ? dlc : 8; }

enum TrafficFrameBus : uint8_t {
  TRAFFIC_BUS_CAN,      // CAN and CAN FD
  TRAFFIC_BUS_FLEXRAY,  // FlexRay
};

enum TrafficFrameKind : uint8_t {
  TRAFFIC_FRAME_DATA,      // a data frame received from the bus
  TRAFFIC_FRAME_TRANSMIT,  // a data frame the interface transmitted
  TRAFFIC_FRAME_REMOTE,    // a CAN remote frame: an identifier and a requested length, no data
};

// The frame-kind switch of the CAN-family traffic module that lets a frame be sent. FlexRay frames
// have none: they are always sent.
enum TrafficFrameSwitch : uint8_t {
  TRAFFIC_SWITCH_NONE,
  TRAFFIC_SWITCH_DATA,      // "dataFrames": the periodic pair and the data events
  TRAFFIC_SWITCH_TRANSMIT,  // "transmitFrames"
  TRAFFIC_SWITCH_REMOTE,    // "remoteFrames"
};

// Where a frame runs in the layouts with two channels (TRAFFIC_LAYOUTS_TWO_CHANNELS); a one-channel
// CAN layout sends everything on channel 0.
enum TrafficFrameChannel : uint8_t {
  TRAFFIC_CHANNEL_0,
  TRAFFIC_CHANNEL_1,
  // Drawn, 0 or 1, in TRAFFIC_LAYOUTS_DRAWN_CHANNEL; channel 0 in the other layouts.
  TRAFFIC_CHANNEL_DRAWN,
};

// How a signal's range follows from its frame.
enum TrafficSignalRange : uint8_t {
  TRAFFIC_RANGE_FIXED,  // minimum to maximum of the signal
  // The draws of the frame's row (firstDraw to lastDraw); for a frame whose identifier is its draw,
  // the one draw of each identifier.
  TRAFFIC_RANGE_DRAWS,
};

// One signal of a frame: an unsigned little-endian field (Intel byte order; startBit counts from bit
// 0 of data byte 0, as the DBC numbers a little-endian signal's least significant bit).
struct TrafficSignal {
  const char* name;  // an identifier: letters, digits and '_'
  uint16_t startBit;
  uint8_t length;  // bits
  TrafficSignalRange range;
  uint32_t minimum;  // TRAFFIC_RANGE_FIXED
  uint32_t maximum;
  const char* meaning;
};

// The frame's period counter: data byte 0, one more at each due period, from 1 after the start of
// an acquisition, wrapping from 255 to 0.
constexpr TrafficSignal CounterSignal() {
  return {"Counter", 0, 8, TRAFFIC_RANGE_FIXED, 0, 255,
          "rolling counter: one more in each period, 1 in the first period of an acquisition, wrapping from 255 to 0"};
}

// The event's draw r (rand() % 1000 of the period), stored as a 32-bit number from data byte byteOffset on.
constexpr TrafficSignal DrawSignal(const char* name, uint16_t byteOffset, const char* meaning) {
  return {name, static_cast<uint16_t>(8 * byteOffset), 32, TRAFFIC_RANGE_DRAWS, 0, 0, meaning};
}

// A byte that every event of the frame writes as 0.
constexpr TrafficSignal ZeroByteSignal(const char* name, uint16_t byteOffset) {
  return {name, static_cast<uint16_t>(8 * byteOffset), 8, TRAFFIC_RANGE_FIXED, 0, 0, "written 0 by every event of this frame"};
}

constexpr std::size_t TRAFFIC_FRAME_MAX_SIGNALS = 2;

struct TrafficFrame {
  const char* name;  // an identifier: letters, digits and '_'
  const char* meaning;
  TrafficFrameBus bus;
  uint8_t layouts;  // TRAFFIC_LAYOUT_* bits: the layouts that send it
  TrafficFrameKind kind;
  TrafficFrameSwitch enabledBy;
  TrafficFrameChannel channel;
  // The identifier, without CAN_IDENTIFIER_EXTENDED; for a frame whose identifier is its draw, the
  // first draw, and each draw up to lastDraw is an identifier of its own.
  uint32_t identifier;
  bool extended;  // CAN: a 29-bit identifier
  bool identifierIsDraw;
  // Events: the draws r of the period that send it; 0 and 0 for the periodic frames.
  uint16_t firstDraw;
  uint16_t lastDraw;
  // Periodic frames: sent once per TRAFFIC_SAMPLES_PER_PERIOD samples of the channel's rate; 0 for events.
  uint32_t samplesPerPeriod;
  // The largest data length: in the CAN layouts and FlexRay; in the CAN FD layouts.
  uint16_t largestBytes;
  uint16_t largestFdBytes;
  TrafficSignal signals[TRAFFIC_FRAME_MAX_SIGNALS];
  uint8_t signalCount;

  // The identifiers of the row: identifier alone, or identifier to lastDraw.
  constexpr uint32_t LastIdentifier() const { return identifierIsDraw ? lastDraw : identifier; }
  // The row with one more signal.
  constexpr TrafficFrame With(const TrafficSignal& signal) const {
    TrafficFrame frame = *this;
    frame.signals[frame.signalCount++] = signal;
    return frame;
  }
};

namespace TrafficFrameRows {

// One named constructor per kind of row; signals are added with With.

// A frame of the periodic pair, with its counter, on a channel of its own.
constexpr TrafficFrame Periodic(const char* name, TrafficFrameBus bus, uint32_t identifier, TrafficFrameChannel channel,
                                uint16_t largestBytes, uint16_t largestFdBytes, const char* meaning) {
  TrafficFrame frame{};
  frame.name = name;
  frame.meaning = meaning;
  frame.bus = bus;
  frame.layouts = bus == TRAFFIC_BUS_CAN ? TRAFFIC_LAYOUTS_CAN_FAMILY : TRAFFIC_LAYOUTS_FLEXRAY;
  frame.kind = TRAFFIC_FRAME_DATA;
  frame.enabledBy = bus == TRAFFIC_BUS_CAN ? TRAFFIC_SWITCH_DATA : TRAFFIC_SWITCH_NONE;
  frame.channel = channel;
  frame.identifier = identifier;
  frame.samplesPerPeriod = TRAFFIC_SAMPLES_PER_PERIOD;
  frame.largestBytes = largestBytes;
  frame.largestFdBytes = largestFdBytes;
  return frame.With(CounterSignal());
}

// An event of the draws first to last, on the drawn channel. Its length is drawn: CAN DLC 0 to 7
// (CAN FD 0 to 14), FlexRay 0 to 251 bytes; a remote frame keeps the DLC of the event before it,
// which in the CAN FD layouts stands for 8 bytes at most, since a remote frame is a classic frame.
constexpr TrafficFrame Event(const char* name, TrafficFrameBus bus, TrafficFrameKind kind, uint16_t firstDraw,
                             uint16_t lastDraw, bool extended, const char* meaning) {
  TrafficFrame frame{};
  frame.name = name;
  frame.meaning = meaning;
  frame.bus = bus;
  frame.layouts = bus == TRAFFIC_BUS_CAN ? TRAFFIC_LAYOUTS_CAN_FAMILY : TRAFFIC_LAYOUTS_FLEXRAY;
  frame.kind = kind;
  frame.enabledBy = bus == TRAFFIC_BUS_FLEXRAY          ? TRAFFIC_SWITCH_NONE
                    : kind == TRAFFIC_FRAME_TRANSMIT ? TRAFFIC_SWITCH_TRANSMIT
                    : kind == TRAFFIC_FRAME_REMOTE   ? TRAFFIC_SWITCH_REMOTE
                                                     : TRAFFIC_SWITCH_DATA;
  frame.channel = TRAFFIC_CHANNEL_DRAWN;
  frame.extended = extended;
  frame.firstDraw = firstDraw;
  frame.lastDraw = lastDraw;
  if (bus == TRAFFIC_BUS_FLEXRAY) {
    frame.largestBytes = FLEXRAY_EVENT_LENGTH_MODULUS - 1;
  } else {
    frame.largestBytes = CanBytesOfDlc(CAN_EVENT_DLC_MODULUS - 1);
    frame.largestFdBytes = kind == TRAFFIC_FRAME_REMOTE ? CanBytesOfDlc(CAN_FD_EVENT_DLC_MODULUS - 1)
                                                        : CanFdBytesOfDlc(CAN_FD_EVENT_DLC_MODULUS - 1);
  }
  return frame;
}

// Events whose identifier is their draw r: one identifier per draw.
constexpr TrafficFrame DrawnIdentifier(const char* name, TrafficFrameBus bus, TrafficFrameKind kind, uint16_t firstDraw,
                                       uint16_t lastDraw, bool extended, const char* meaning) {
  TrafficFrame frame = Event(name, bus, kind, firstDraw, lastDraw, extended, meaning);
  frame.identifier = firstDraw;
  frame.identifierIsDraw = true;
  return frame;
}

// Events at one identifier for all their draws.
constexpr TrafficFrame FixedIdentifier(const char* name, TrafficFrameBus bus, TrafficFrameKind kind, uint16_t firstDraw,
                                       uint16_t lastDraw, uint32_t identifier, bool extended, const char* meaning) {
  TrafficFrame frame = Event(name, bus, kind, firstDraw, lastDraw, extended, meaning);
  frame.identifier = identifier;
  return frame;
}

constexpr bool kStandard = false;
constexpr bool kExtended = true;
constexpr const char* kDrawOnce = "the draw r of the period that sent the event (rand() % 1000)";
constexpr const char* kDrawAgain = "the draw r once more";

}  // namespace TrafficFrameRows

// clang-format off
constexpr TrafficFrame kTrafficFrames[] = {
    // CAN and CAN FD.
    TrafficFrameRows::Periodic("Periodic1", TRAFFIC_BUS_CAN, 0x10, TRAFFIC_CHANNEL_0, CanBytesOfDlc(CAN_DLC_8_BYTES),
                               CanFdBytesOfDlc(CAN_FD_DLC_64_BYTES),
                               "periodic frame 1, sent at the due time of every period; the data after the counter stays 0"),
    TrafficFrameRows::Periodic("Periodic2", TRAFFIC_BUS_CAN, 0x11, TRAFFIC_CHANNEL_1, 4, 4,
                               "periodic frame 2, sent one tick after periodic frame 1 in every period"),
    TrafficFrameRows::DrawnIdentifier("Transmit", TRAFFIC_BUS_CAN, TRAFFIC_FRAME_TRANSMIT, 20, 29, TrafficFrameRows::kStandard,
                                      "a transmitted data frame whose standard identifier is its draw")
        .With(DrawSignal("Draw", 0, TrafficFrameRows::kDrawOnce))
        .With(DrawSignal("DrawAgain", 4, TrafficFrameRows::kDrawAgain)),
    TrafficFrameRows::DrawnIdentifier("TransmitExtended", TRAFFIC_BUS_CAN, TRAFFIC_FRAME_TRANSMIT, 30, 39, TrafficFrameRows::kExtended,
                                      "a transmitted data frame whose extended identifier is its draw; the data after "
                                      "the draw is what an earlier event left")
        .With(DrawSignal("Draw", 0, TrafficFrameRows::kDrawOnce)),
    TrafficFrameRows::DrawnIdentifier("Remote", TRAFFIC_BUS_CAN, TRAFFIC_FRAME_REMOTE, 40, 44, TrafficFrameRows::kStandard,
                                      "a remote frame whose standard identifier is its draw; it requests the length of "
                                      "the event before it"),
    TrafficFrameRows::DrawnIdentifier("RemoteExtended", TRAFFIC_BUS_CAN, TRAFFIC_FRAME_REMOTE, 45, 49, TrafficFrameRows::kExtended,
                                      "a remote frame whose extended identifier is its draw; it requests the length of "
                                      "the event before it"),
    TrafficFrameRows::FixedIdentifier("Data50", TRAFFIC_BUS_CAN, TRAFFIC_FRAME_DATA, 50, 69, 0x50, TrafficFrameRows::kExtended,
                                      "a data event; the data after the draw is what an earlier event left")
        .With(DrawSignal("Draw", 0, TrafficFrameRows::kDrawOnce)),
    TrafficFrameRows::FixedIdentifier("Data70", TRAFFIC_BUS_CAN, TRAFFIC_FRAME_DATA, 70, 99, 0x70, TrafficFrameRows::kExtended,
                                      "a data event; the data after byte 4 is what an earlier event left")
        .With(DrawSignal("Draw", 0, TrafficFrameRows::kDrawOnce))
        .With(ZeroByteSignal("Zero", 4)),

    // FlexRay: the frame identifier is the slot; the periodic frames run on channels A (0) and B (1).
    TrafficFrameRows::Periodic("Periodic1", TRAFFIC_BUS_FLEXRAY, 12, TRAFFIC_CHANNEL_0, 8, 0,
                               "periodic frame 1 on channel A, sent at the due time of every period"),
    TrafficFrameRows::Periodic("Periodic2", TRAFFIC_BUS_FLEXRAY, 13, TRAFFIC_CHANNEL_1, 4, 0,
                               "periodic frame 2 on channel B, sent one tick after periodic frame 1"),
    TrafficFrameRows::DrawnIdentifier("Transmit", TRAFFIC_BUS_FLEXRAY, TRAFFIC_FRAME_TRANSMIT, 20, 29, TrafficFrameRows::kStandard,
                                      "a transmitted frame whose identifier is its draw")
        .With(DrawSignal("Draw", 0, TrafficFrameRows::kDrawOnce))
        .With(DrawSignal("DrawAgain", 4, TrafficFrameRows::kDrawAgain)),
    TrafficFrameRows::DrawnIdentifier("TransmitShort", TRAFFIC_BUS_FLEXRAY, TRAFFIC_FRAME_TRANSMIT, 30, 39, TrafficFrameRows::kStandard,
                                      "a transmitted frame whose identifier is its draw; the payload after the draw is "
                                      "what an earlier event left")
        .With(DrawSignal("Draw", 0, TrafficFrameRows::kDrawOnce)),
    TrafficFrameRows::FixedIdentifier("Data80", TRAFFIC_BUS_FLEXRAY, TRAFFIC_FRAME_DATA, 50, 69, 0x50, TrafficFrameRows::kStandard,
                                      "a data event; the payload after the draw is what an earlier event left")
        .With(DrawSignal("Draw", 0, TrafficFrameRows::kDrawOnce)),
    TrafficFrameRows::FixedIdentifier("Data112", TRAFFIC_BUS_FLEXRAY, TRAFFIC_FRAME_DATA, 70, 99, 0x70, TrafficFrameRows::kStandard,
                                      "a data event; the payload after byte 4 is what an earlier event left")
        .With(DrawSignal("Draw", 0, TrafficFrameRows::kDrawOnce))
        .With(ZeroByteSignal("Zero", 4)),
};
// clang-format on

constexpr std::size_t kTrafficFrameCount = sizeof kTrafficFrames / sizeof kTrafficFrames[0];

namespace TrafficFrameChecks {

constexpr bool IsIdentifier(const char* name) {
  if (name == nullptr || *name == '\0' || (*name >= '0' && *name <= '9')) return false;
  for (; *name != '\0'; ++name) {
    const char c = *name;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

constexpr bool SameText(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// Every signal starts within the frame's largest data (a drawn DLC, or the 7 bytes of a CAN event,
// may cut its end, which a describing host says), names are identifiers, periodic frames have no
// draws and events have some, and the identifiers fit their kind; no two rows of a bus share a name
// or an identifier (TableIsSound).
constexpr bool RowIsSound(const TrafficFrame& frame) {
  if (!IsIdentifier(frame.name) || frame.signalCount > TRAFFIC_FRAME_MAX_SIGNALS) return false;
  const uint32_t limit = frame.bus == TRAFFIC_BUS_FLEXRAY ? 0x7FFu : frame.extended ? 0x1FFFFFFFu : 0x7FFu;
  if (frame.LastIdentifier() > limit || frame.identifier > frame.LastIdentifier()) return false;
  if (frame.identifierIsDraw && frame.identifier != frame.firstDraw) return false;
  if ((frame.samplesPerPeriod == 0) == (frame.firstDraw == 0 && frame.lastDraw == 0)) return false;
  for (uint8_t s = 0; s < frame.signalCount; ++s) {
    const TrafficSignal& signal = frame.signals[s];
    if (!IsIdentifier(signal.name) || signal.length == 0 || signal.length > 32) return false;
    if (signal.startBit / 8 >= (frame.largestFdBytes > frame.largestBytes ? frame.largestFdBytes : frame.largestBytes)) {
      return false;
    }
  }
  return true;
}

constexpr bool RowsAreDistinct(const TrafficFrame& a, const TrafficFrame& b) {
  if (a.bus != b.bus) return true;
  if (SameText(a.name, b.name)) return false;
  return a.extended != b.extended || a.LastIdentifier() < b.identifier || b.LastIdentifier() < a.identifier;
}

constexpr bool TableIsSound() {
  for (std::size_t i = 0; i < kTrafficFrameCount; ++i) {
    if (!RowIsSound(kTrafficFrames[i])) return false;
    for (std::size_t j = i + 1; j < kTrafficFrameCount; ++j) {
      if (!RowsAreDistinct(kTrafficFrames[i], kTrafficFrames[j])) return false;
    }
  }
  return true;
}

}  // namespace TrafficFrameChecks

static_assert(TrafficFrameChecks::TableIsSound(), "every frame a sound row of its own");

// The row of a bus that holds an identifier, or null.
constexpr const TrafficFrame* FindTrafficFrame(TrafficFrameBus bus, uint32_t identifier, bool extended) {
  for (const TrafficFrame& frame : kTrafficFrames) {
    if (frame.bus == bus && frame.extended == extended && identifier >= frame.identifier &&
        identifier <= frame.LastIdentifier()) {
      return &frame;
    }
  }
  return nullptr;
}

// The range of a signal of a frame's identifier.
constexpr uint32_t TrafficSignalMinimum(const TrafficFrame& frame, const TrafficSignal& signal, uint32_t identifier) {
  if (signal.range == TRAFFIC_RANGE_FIXED) return signal.minimum;
  return frame.identifierIsDraw ? identifier : frame.firstDraw;
}
constexpr uint32_t TrafficSignalMaximum(const TrafficFrame& frame, const TrafficSignal& signal, uint32_t identifier) {
  if (signal.range == TRAFFIC_RANGE_FIXED) return signal.maximum;
  return frame.identifierIsDraw ? identifier : frame.lastDraw;
}

// The row of a bus with this name, or null: how the plug-in finds the rows of its periodic frames.
constexpr const TrafficFrame* FindTrafficFrameNamed(TrafficFrameBus bus, const char* name) {
  for (const TrafficFrame& frame : kTrafficFrames) {
    if (frame.bus == bus && TrafficFrameChecks::SameText(frame.name, name)) return &frame;
  }
  return nullptr;
}
