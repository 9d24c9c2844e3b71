#include "Traffic/VarnexDemoPacketTrafficFlexRay.h"

#include "Configuration/TypeCodes.h"
#include "Traffic/RandomDraw.h"
#include "Traffic/TrafficEvents.h"

using TrafficEvents::kPayloadR;
using TrafficEvents::kPayloadRR;
using TrafficEvents::kPayloadRZero;
using TrafficEvents::EventPayload;
using TrafficEvents::IDENTIFIER_FIXED;
using TrafficEvents::IDENTIFIER_PLUS_R;
using TrafficEvents::IdentifierRule;

namespace {

// Each period's draw r is taken modulo this; the event table covers only 20 to 99 of it.
constexpr uint32_t kEventDrawRange = 1000;
// An event's payload length is drawn below this (0 to 251 bytes).
constexpr uint32_t kEventLengthRange = FLEXRAY_EVENT_LENGTH_MODULUS;
// With BUS_FORMAT_FLEXRAY_DUAL the channel of an event is drawn below this.
constexpr uint32_t kChannelCount = 2;
// A period lasts this many samples of the sample rate.
constexpr double kSamplesPerPeriod = TRAFFIC_SAMPLES_PER_PERIOD;

// The periodic pair as the table of the frames describes it: frame 1 on channel A, frame 2 on B.
constexpr const TrafficFrame& kPeriodicFrame1 = *FindTrafficFrameNamed(TRAFFIC_BUS_FLEXRAY, "Periodic1");
constexpr const TrafficFrame& kPeriodicFrame2 = *FindTrafficFrameNamed(TRAFFIC_BUS_FLEXRAY, "Periodic2");
constexpr uint16_t kPeriodicFrame1Identifier = static_cast<uint16_t>(kPeriodicFrame1.identifier);
constexpr uint16_t kPeriodicFrame2Identifier = static_cast<uint16_t>(kPeriodicFrame2.identifier);
constexpr uint8_t kPeriodicFrame1Length = static_cast<uint8_t>(kPeriodicFrame1.largestBytes);
constexpr uint8_t kPeriodicFrame2Length = static_cast<uint8_t>(kPeriodicFrame2.largestBytes);
constexpr uint8_t kPeriodicFrame1Channel = kPeriodicFrame1.channel == TRAFFIC_CHANNEL_1 ? 1 : 0;
constexpr uint8_t kPeriodicFrame2Channel = kPeriodicFrame2.channel == TRAFFIC_CHANNEL_1 ? 1 : 0;

}  // namespace

// One row of the event table: the draws r from first to last give this event. Outside the anonymous
// namespace so that FillEvent can name it.
struct FlexRayEventRow {
  uint16_t first;
  uint16_t last;
  uint8_t kind;
  IdentifierRule identifierRule;
  uint16_t identifier;
  EventPayload payload;
};

namespace {


// One named constructor per kind of row. r runs from first to last.

// A transmit frame whose identifier is r.
constexpr FlexRayEventRow TransmitEvent(uint16_t first, uint16_t last, EventPayload payload) {
  FlexRayEventRow row{};
  row.first = first;
  row.last = last;
  row.kind = FLEXRAY_FRAME_KIND_TRANSMIT;
  row.identifierRule = IDENTIFIER_PLUS_R;
  row.identifier = 0;
  row.payload = payload;
  return row;
}

// A data frame at one identifier.
constexpr FlexRayEventRow DataEvent(uint16_t first, uint16_t last, uint16_t identifier, EventPayload payload) {
  FlexRayEventRow row{};
  row.first = first;
  row.last = last;
  row.kind = FLEXRAY_FRAME_KIND_DATA;
  row.identifierRule = IDENTIFIER_FIXED;
  row.identifier = identifier;
  row.payload = payload;
  return row;
}

constexpr FlexRayEventRow kFlexRayEvents[] = {
    TransmitEvent(20, 29, kPayloadRR),
    TransmitEvent(30, 39, kPayloadR),
    DataEvent(50, 69, 0x50, kPayloadR),
    DataEvent(70, 99, 0x70, kPayloadRZero),
    // 0 to 19, 40 to 49 and 100 to 999 are in no row: no event.
};

// A row sends the frame: its draws, kind, identifier, and its payload the frame's signals.
constexpr bool SendsFrame(const FlexRayEventRow& row, const TrafficFrame& frame) {
  const TrafficFrameKind kind = row.kind == FLEXRAY_FRAME_KIND_TRANSMIT ? TRAFFIC_FRAME_TRANSMIT : TRAFFIC_FRAME_DATA;
  const bool identifierMatches = frame.identifierIsDraw
                                     ? row.identifierRule == IDENTIFIER_PLUS_R && row.identifier == 0
                                     : row.identifierRule == IDENTIFIER_FIXED && row.identifier == frame.identifier;
  return row.first == frame.firstDraw && row.last == frame.lastDraw && kind == frame.kind && !frame.extended &&
         (row.kind == FLEXRAY_FRAME_KIND_TRANSMIT || row.kind == FLEXRAY_FRAME_KIND_DATA) && identifierMatches &&
         TrafficEvents::PayloadIsFramesSignals(row.payload, frame);
}

static_assert(TrafficEvents::EventRowsAreTheFrames(kFlexRayEvents, TRAFFIC_BUS_FLEXRAY, SendsFrame),
              "the event rows are the FlexRay event frames of VarnexDemo/TrafficFrames.h");

constexpr auto kFlexRayEventIndex = TrafficEvents::IndexEventRows<kEventDrawRange>(kFlexRayEvents);
static_assert(TrafficEvents::IndexMatchesTable(kFlexRayEventIndex, kFlexRayEvents),
              "the index gives each draw its row");

void PreparePeriodicFrame(FlexRayFrameRecord& frame, uint8_t length, uint16_t identifier, uint8_t channel) {
  frame = FlexRayFrameRecord{};
  frame.kind = FLEXRAY_FRAME_KIND_DATA;
  frame.length = length;
  TrafficEvents::StoreLittleEndian16(frame.identifier, identifier);
  frame.channel = channel;
}

uint8_t* BytesOf(void* record) { return static_cast<uint8_t*>(record); }

}  // namespace

CVarnexDemoPacketTrafficFlexRay::~CVarnexDemoPacketTrafficFlexRay() = default;

HRESULT CVarnexDemoPacketTrafficFlexRay::BeginAcquisition(int64_t start) {
  CacheIdentifier();
  const HRESULT period = DerivePeriod(kSamplesPerPeriod);
  if (FAILED(period)) return period;
  PreparePeriodicFrame(m_periodicFrame1, kPeriodicFrame1Length, kPeriodicFrame1Identifier, kPeriodicFrame1Channel);
  PreparePeriodicFrame(m_periodicFrame2, kPeriodicFrame2Length, kPeriodicFrame2Identifier, kPeriodicFrame2Channel);
  m_eventFrame = FlexRayFrameRecord{};
  PrepareLocators();
  m_nextTimeStamp = start;
  return S_OK;
}

void CVarnexDemoPacketTrafficFlexRay::PrepareLocators() {
  m_pFrame1 = BytesOf(&m_periodicFrame1);
  m_pFrame2 = BytesOf(&m_periodicFrame2);
  m_pFrame1Counter = &m_periodicFrame1.payload[0];
  m_pFrame2Counter = &m_periodicFrame2.payload[0];
  m_pEventKind = BytesOf(&m_eventFrame);
  m_pEventLength = &m_eventFrame.length;
  m_pEventData = &m_eventFrame.payload[0];
  m_pEventId = &m_eventFrame.identifier[0];
  m_pEventChannel = GetBusFormat() == BUS_FORMAT_FLEXRAY_DUAL ? &m_eventFrame.channel : nullptr;
}

int64_t CVarnexDemoPacketTrafficFlexRay::Process(int64_t now) {
  if (m_nextTimeStamp > now) return m_nextTimeStamp;
  // Before the first BeginAcquisition the locators are null: nothing is sent or drawn.
  if (m_pFrame1 != nullptr) {
    ++*m_pFrame1Counter;
    SendRecord(m_pFrame1);
    ++*m_pFrame2Counter;
    SendOneTickLate(m_pFrame2);
    if (GenerateEvent() != 0) SendOneTickLate(m_pEventKind);
  }
  m_nextTimeStamp = AddTicks(m_nextTimeStamp, m_period);
  return m_nextTimeStamp;
}

int32_t CVarnexDemoPacketTrafficFlexRay::GenerateEvent() {
  const uint32_t r = DrawBelow(kEventDrawRange);
  const FlexRayEventRow* row = TrafficEvents::FindEventRow(kFlexRayEvents, kFlexRayEventIndex, r);
  if (row == nullptr) return 0;
  FillEvent(*row, r);
  return 1;
}

void CVarnexDemoPacketTrafficFlexRay::FillEvent(const FlexRayEventRow& row, uint32_t r) {
  // The fields in this order: kind, identifier, length, channel, payload.
  *m_pEventKind = row.kind;
  const uint32_t identifier = TrafficEvents::EventIdentifier(row.identifierRule, row.identifier, r);
  TrafficEvents::StoreLittleEndian16(m_pEventId, static_cast<uint16_t>(identifier));
  *m_pEventLength = static_cast<uint8_t>(DrawBelow(kEventLengthRange));
  if (m_pEventChannel != nullptr) *m_pEventChannel = static_cast<uint8_t>(DrawBelow(kChannelCount));
  TrafficEvents::WriteEventPayload(m_pEventData, r, row.payload);
}

void CVarnexDemoPacketTrafficFlexRay::SendOneTickLate(const void* record) {
  const int64_t due = m_nextTimeStamp;
  m_nextTimeStamp = AddTicks(due, 1);
  SendRecord(record);
  m_nextTimeStamp = due;
}
