#include "Traffic/VarnexDemoPacketTraffic.h"

#include <cstddef>
#include <cstring>

#include "Configuration/TypeCodes.h"
#include "Traffic/RandomDraw.h"
#include "Traffic/TrafficEvents.h"
#include "Traffic/VarnexDemoModuleTraffic.h"

using TrafficEvents::kPayloadKept;
using TrafficEvents::kPayloadR;
using TrafficEvents::kPayloadRR;
using TrafficEvents::kPayloadRZero;
using TrafficEvents::EventPayload;
using TrafficEvents::IDENTIFIER_FIXED;
using TrafficEvents::IDENTIFIER_KEPT;
using TrafficEvents::IDENTIFIER_PLUS_R;
using TrafficEvents::IdentifierRule;

namespace {

// The counters of both statistic forms, by name; their offsets differ between the forms.
enum StatisticCounter : uint8_t {
  COUNTER_STANDARD_FRAMES,
  COUNTER_STANDARD_REMOTE_FRAMES,
  COUNTER_EXTENDED_FRAMES,
  COUNTER_EXTENDED_REMOTE_FRAMES,
  COUNTER_ERROR_FRAMES,
  COUNTER_COUNTED_STATUS_EVENTS,
  COUNTER_PERIODS,
  COUNTER_COUNT,
  COUNTER_NONE = COUNTER_COUNT,
};

constexpr uint8_t kOneChannelCounterOffsets[COUNTER_COUNT] = {
    offsetof(CanStatisticRecord, standardFrames), offsetof(CanStatisticRecord, standardRemoteFrames),
    offsetof(CanStatisticRecord, extendedFrames), offsetof(CanStatisticRecord, extendedRemoteFrames),
    offsetof(CanStatisticRecord, errorFrames),    offsetof(CanStatisticRecord, countedStatusEvents),
    offsetof(CanStatisticRecord, periods),
};

constexpr uint8_t kPerChannelCounterOffsets[COUNTER_COUNT] = {
    offsetof(CanChannelStatisticRecord, standardFrames), offsetof(CanChannelStatisticRecord, standardRemoteFrames),
    offsetof(CanChannelStatisticRecord, extendedFrames), offsetof(CanChannelStatisticRecord, extendedRemoteFrames),
    offsetof(CanChannelStatisticRecord, errorFrames),    offsetof(CanChannelStatisticRecord, countedStatusEvents),
    offsetof(CanChannelStatisticRecord, periods),
};

// A statistic record is sent, and its counters cleared, when it has counted this many periods.
constexpr uint16_t kPeriodsPerStatisticRecord = 10;
// Each period's draw r is taken modulo this; the event table covers only 0 to 99 of it.
constexpr uint32_t kEventDrawRange = 1000;
// The channel of an event in a two-channel layout is drawn below this.
constexpr uint32_t kChannelCount = 2;
// A period lasts this many samples of the sample rate.
constexpr double kSamplesPerPeriod = TRAFFIC_SAMPLES_PER_PERIOD;

// The periodic pair as the table of the frames describes it.
constexpr const TrafficFrame& kPeriodicFrame1 = *FindTrafficFrameNamed(TRAFFIC_BUS_CAN, "Periodic1");
constexpr const TrafficFrame& kPeriodicFrame2 = *FindTrafficFrameNamed(TRAFFIC_BUS_CAN, "Periodic2");
constexpr uint32_t kPeriodicFrame1Identifier = kPeriodicFrame1.identifier;
constexpr uint32_t kPeriodicFrame2Identifier = kPeriodicFrame2.identifier;
static_assert(!kPeriodicFrame1.extended && !kPeriodicFrame2.extended, "the periodic pair has standard identifiers");
static_assert(kPeriodicFrame1.channel == TRAFFIC_CHANNEL_0 && kPeriodicFrame2.channel == TRAFFIC_CHANNEL_1,
              "frame 1 runs on channel 0, frame 2 on channel 1");
// Its DLC is its length, which is the same in both record families.
constexpr uint8_t kPeriodicFrame2Dlc = static_cast<uint8_t>(kPeriodicFrame2.largestBytes);
static_assert(kPeriodicFrame2.largestBytes == kPeriodicFrame2.largestFdBytes && kPeriodicFrame2Dlc <= 8,
              "periodic frame 2: one DLC for both families");
static_assert(CanBytesOfDlc(CAN_DLC_8_BYTES) == kPeriodicFrame1.largestBytes &&
                  CanFdBytesOfDlc(CAN_FD_DLC_64_BYTES) == kPeriodicFrame1.largestFdBytes,
              "periodic frame 1: all data bytes of its family");
constexpr uint8_t kStatisticRecordDlc = 8;
// The drawn DLC of an event lies below these: 0 to 7 (CAN), 0 to 14 (CAN FD).
constexpr uint8_t kCanEventDlcModulus = CAN_EVENT_DLC_MODULUS;
constexpr uint8_t kCanFdEventDlcModulus = CAN_FD_EVENT_DLC_MODULUS;

enum RecordFamily : uint8_t {
  RECORDS_CAN,     // CanFrameRecord
  RECORDS_CAN_FD,  // CanFdFrameRecord
};

}  // namespace

// One CAN-family layout, selected by the packet's bus format code.
struct TrafficLayout {
  uint16_t busFormat;
  RecordFamily records;
  uint8_t channels;  // 2: a channel byte in every frame, one statistic record per channel
  uint8_t periodicFrame1Dlc;
  uint8_t statisticKind;
  const uint8_t* frameKinds;  // CAN_EVENT_KIND_COUNT kind bytes, by CanEventKind
  uint8_t dlcModulus;
  const uint8_t* counterOffsets;  // by StatisticCounter, in the statistic form of the layout
};

namespace {

constexpr uint8_t kFd = CAN_FRAME_KIND_FD_FLAG;

// The kind bytes of the events by CanEventKind: status, data, transmit, error, remote.
constexpr uint8_t kCanKinds[CAN_EVENT_KIND_COUNT] = {
    CAN_FRAME_KIND_STATUS, CAN_FRAME_KIND_DATA, CAN_FRAME_KIND_TRANSMIT, CAN_FRAME_KIND_ERROR, CAN_FRAME_KIND_REMOTE};
constexpr uint8_t kCanFdKinds[CAN_EVENT_KIND_COUNT] = {CAN_FRAME_KIND_STATUS | kFd, CAN_FRAME_KIND_DATA | kFd,
                                                       CAN_FRAME_KIND_TRANSMIT | kFd, CAN_FRAME_KIND_ERROR | kFd,
                                                       CAN_FRAME_KIND_REMOTE | kFd};

// clang-format off
constexpr TrafficLayout kLayouts[] = {
    // bus format            records         channels  frame 1 DLC          statistic kind                 frame kinds  DLC modulus               counters
    {BUS_FORMAT_CAN,         RECORDS_CAN,    1,        CAN_DLC_8_BYTES,     CAN_FRAME_KIND_STATISTIC,      kCanKinds,   kCanEventDlcModulus,    kOneChannelCounterOffsets},
    {BUS_FORMAT_CAN_FD,      RECORDS_CAN_FD, 1,        CAN_FD_DLC_64_BYTES, CAN_FRAME_KIND_STATISTIC | kFd, kCanFdKinds, kCanFdEventDlcModulus, kOneChannelCounterOffsets},
    {BUS_FORMAT_CAN_DUAL,    RECORDS_CAN,    2,        CAN_DLC_8_BYTES,     CAN_FRAME_KIND_STATISTIC,      kCanKinds,   kCanEventDlcModulus,    kPerChannelCounterOffsets},
    {BUS_FORMAT_CAN_FD_DUAL, RECORDS_CAN_FD, 2,        CAN_FD_DLC_64_BYTES, CAN_FRAME_KIND_STATISTIC | kFd, kCanFdKinds, kCanFdEventDlcModulus, kPerChannelCounterOffsets},
};
// clang-format on

const TrafficLayout* FindLayout(uint16_t busFormat) {
  for (const TrafficLayout& layout : kLayouts) {
    if (layout.busFormat == busFormat) return &layout;
  }
  return nullptr;
}

}  // namespace

// One row of the CAN-family event table: the draws r from first to last give this event when its
// switch is on. Outside the anonymous namespace, like TrafficLayout, so that FillEvent can name it.
struct CanEventRow {
  uint16_t first;
  uint16_t last;
  int32_t TrafficSwitches::*enabledBy;
  CanEventKind kind;
  IdentifierRule identifierRule;
  uint32_t identifier;
  bool writesStatusCode;
  uint16_t statusCode;
  bool drawsDlc;
  EventPayload payload;
  StatisticCounter counter;
};

namespace {


constexpr uint32_t kExtended = CAN_IDENTIFIER_EXTENDED;

// One named constructor per kind of row. r runs from first to last; a status event is one draw.

// A status event: its code, in the layout's status-code place; identifier, DLC and data kept.
constexpr CanEventRow StatusEvent(uint16_t r, uint16_t statusCode, StatisticCounter counter) {
  CanEventRow row{};
  row.first = row.last = r;
  row.enabledBy = &TrafficSwitches::statusFrames;
  row.kind = CAN_EVENT_KIND_STATUS;
  row.identifierRule = IDENTIFIER_KEPT;
  row.writesStatusCode = true;
  row.statusCode = statusCode;
  row.payload = kPayloadKept;
  row.counter = counter;
  return row;
}

// An error frame: only its kind (and, in two-channel layouts, its channel) is written.
constexpr CanEventRow ErrorEvent(uint16_t first, uint16_t last) {
  CanEventRow row{};
  row.first = first;
  row.last = last;
  row.enabledBy = &TrafficSwitches::errorFrames;
  row.kind = CAN_EVENT_KIND_ERROR;
  row.identifierRule = IDENTIFIER_KEPT;
  row.payload = kPayloadKept;
  row.counter = COUNTER_ERROR_FRAMES;
  return row;
}

// A frame with data: status code 0, a drawn DLC and the payload written.
constexpr CanEventRow DataCarrying(uint16_t first, uint16_t last, int32_t TrafficSwitches::*enabledBy, CanEventKind kind,
                                   EventPayload payload, StatisticCounter counter) {
  CanEventRow row{};
  row.first = first;
  row.last = last;
  row.enabledBy = enabledBy;
  row.kind = kind;
  row.writesStatusCode = true;
  row.statusCode = 0;
  row.drawsDlc = true;
  row.payload = payload;
  row.counter = counter;
  return row;
}

// A transmit frame whose identifier is identifierBase + r.
constexpr CanEventRow TransmitEvent(uint16_t first, uint16_t last, uint32_t identifierBase, EventPayload payload,
                                    StatisticCounter counter) {
  CanEventRow row = DataCarrying(first, last, &TrafficSwitches::transmitFrames, CAN_EVENT_KIND_TRANSMIT, payload, counter);
  row.identifierRule = IDENTIFIER_PLUS_R;
  row.identifier = identifierBase;
  return row;
}

// A data frame at one identifier.
constexpr CanEventRow DataEvent(uint16_t first, uint16_t last, uint32_t identifier, EventPayload payload,
                                StatisticCounter counter) {
  CanEventRow row = DataCarrying(first, last, &TrafficSwitches::dataFrames, CAN_EVENT_KIND_DATA, payload, counter);
  row.identifierRule = IDENTIFIER_FIXED;
  row.identifier = identifier;
  return row;
}

// A remote frame whose identifier is identifierBase + r; status code, DLC and data kept.
constexpr CanEventRow RemoteEvent(uint16_t first, uint16_t last, uint32_t identifierBase, StatisticCounter counter) {
  CanEventRow row{};
  row.first = first;
  row.last = last;
  row.enabledBy = &TrafficSwitches::remoteFrames;
  row.kind = CAN_EVENT_KIND_REMOTE;
  row.identifierRule = IDENTIFIER_PLUS_R;
  row.identifier = identifierBase;
  row.payload = kPayloadKept;
  row.counter = counter;
  return row;
}

constexpr CanEventRow kCanEvents[] = {
    StatusEvent(0, 0x0001, COUNTER_NONE),
    StatusEvent(1, 0x0002, COUNTER_NONE),
    StatusEvent(2, 0x0004, COUNTER_NONE),
    StatusEvent(3, 0x0008, COUNTER_NONE),
    StatusEvent(4, CAN_STATUS_CODE_COUNTED, COUNTER_COUNTED_STATUS_EVENTS),
    StatusEvent(5, 0xF000, COUNTER_NONE),
    ErrorEvent(10, 11),
    TransmitEvent(20, 29, 0, kPayloadRR, COUNTER_STANDARD_FRAMES),
    TransmitEvent(30, 39, kExtended, kPayloadR, COUNTER_EXTENDED_FRAMES),
    RemoteEvent(40, 44, 0, COUNTER_STANDARD_REMOTE_FRAMES),
    RemoteEvent(45, 49, kExtended, COUNTER_EXTENDED_REMOTE_FRAMES),
    DataEvent(50, 69, kExtended | 0x50, kPayloadR, COUNTER_EXTENDED_FRAMES),
    DataEvent(70, 99, kExtended | 0x70, kPayloadRZero, COUNTER_EXTENDED_FRAMES),
    // 6 to 9, 12 to 19 and 100 to 999 are in no row: no event.
};

// The frame switch of a row's switch member.
constexpr TrafficFrameSwitch FrameSwitchOf(int32_t TrafficSwitches::*enabledBy) {
  return enabledBy == &TrafficSwitches::dataFrames       ? TRAFFIC_SWITCH_DATA
         : enabledBy == &TrafficSwitches::transmitFrames ? TRAFFIC_SWITCH_TRANSMIT
         : enabledBy == &TrafficSwitches::remoteFrames   ? TRAFFIC_SWITCH_REMOTE
                                                         : TRAFFIC_SWITCH_NONE;
}

constexpr TrafficFrameKind FrameKindOf(CanEventKind kind) {
  return kind == CAN_EVENT_KIND_TRANSMIT ? TRAFFIC_FRAME_TRANSMIT
         : kind == CAN_EVENT_KIND_REMOTE ? TRAFFIC_FRAME_REMOTE
                                         : TRAFFIC_FRAME_DATA;
}

// A row sends the frame: its draws, kind, switch and identifier, a drawn DLC exactly where the frame
// carries data, and its data the frame's signals.
constexpr bool SendsFrame(const CanEventRow& row, const TrafficFrame& frame) {
  const bool extended = (row.identifier & kExtended) != 0;
  const uint32_t identifier = row.identifier & ~kExtended;
  const bool identifierMatches = frame.identifierIsDraw
                                     ? row.identifierRule == IDENTIFIER_PLUS_R && identifier == 0
                                     : row.identifierRule == IDENTIFIER_FIXED && identifier == frame.identifier;
  return row.first == frame.firstDraw && row.last == frame.lastDraw && FrameKindOf(row.kind) == frame.kind &&
         (row.kind == CAN_EVENT_KIND_DATA || row.kind == CAN_EVENT_KIND_TRANSMIT || row.kind == CAN_EVENT_KIND_REMOTE) &&
         FrameSwitchOf(row.enabledBy) == frame.enabledBy && extended == frame.extended && identifierMatches &&
         row.drawsDlc == (frame.kind != TRAFFIC_FRAME_REMOTE) && TrafficEvents::PayloadIsFramesSignals(row.payload, frame);
}

static_assert(TrafficEvents::EventRowsAreTheFrames(kCanEvents, TRAFFIC_BUS_CAN, SendsFrame),
              "the event rows with an identifier are the CAN event frames of VarnexDemo/TrafficFrames.h");

constexpr auto kCanEventIndex = TrafficEvents::IndexEventRows<kEventDrawRange>(kCanEvents);
static_assert(TrafficEvents::IndexMatchesTable(kCanEventIndex, kCanEvents), "the index gives each draw its row");

uint8_t* BytesOf(void* record) { return static_cast<uint8_t*>(record); }

// Adds 1 to a 16-bit little-endian counter of a statistic record, wrapping.
void IncrementCounter(uint8_t* at) {
  TrafficEvents::StoreLittleEndian16(at, static_cast<uint16_t>(TrafficEvents::LoadLittleEndian16(at) + 1));
}

template <class Record>
void PreparePeriodicFrame(Record& frame, uint8_t kind, uint8_t dlc, uint32_t identifier) {
  frame = Record{};
  frame.kind = kind;
  frame.dlc = dlc;
  TrafficEvents::StoreLittleEndian32(frame.identifier, identifier);
}

}  // namespace

CVarnexDemoPacketTraffic::~CVarnexDemoPacketTraffic() = default;

HRESULT CVarnexDemoPacketTraffic::BeginAcquisition(int64_t start) {
  CacheIdentifier();
  // The rate is checked (and the period derived) before anything else changes, so that a refused
  // rate leaves the packet as it was.
  const HRESULT period = DerivePeriod(kSamplesPerPeriod);
  if (FAILED(period)) return period;
  const auto* module = dynamic_cast<const CVarnexDemoModuleTraffic*>(GetParent());
  m_switches = module != nullptr ? module->GetSwitches() : kDefaultTrafficSwitches;

  const TrafficLayout* layout = FindLayout(GetBusFormat());
  if (layout == nullptr) {
    ClearLocators();
  } else {
    if (layout->records == RECORDS_CAN_FD) {
      PrepareFrames(m_fdPeriodicFrame1, m_fdPeriodicFrame2, m_fdEventFrame, *layout);
    } else {
      PrepareFrames(m_periodicFrame1, m_periodicFrame2, m_eventFrame, *layout);
    }
    PrepareStatistics(*layout);
    m_dlcModulus = layout->dlcModulus;
    std::memcpy(m_frameKinds, layout->frameKinds, sizeof m_frameKinds);
    m_pLayout = layout;
  }
  m_nextTimeStamp = start;
  return S_OK;
}

template <class Record>
void CVarnexDemoPacketTraffic::PrepareFrames(Record& frame1, Record& frame2, Record& event,
                                             const TrafficLayout& layout) {
  const bool twoChannels = layout.channels == 2;
  const uint8_t dataKind = layout.frameKinds[CAN_EVENT_KIND_DATA];
  PreparePeriodicFrame(frame1, dataKind, layout.periodicFrame1Dlc, kPeriodicFrame1Identifier);
  PreparePeriodicFrame(frame2, dataKind, kPeriodicFrame2Dlc, kPeriodicFrame2Identifier);
  // In the two-channel layouts periodic frame 1 runs on channel 0, frame 2 on channel 1.
  if (twoChannels) frame2.statusCode[1] = 1;
  event = Record{};

  m_pFrame1 = BytesOf(&frame1);
  m_pFrame2 = BytesOf(&frame2);
  m_pFrame1Counter = &frame1.data[0];
  m_pFrame2Counter = &frame2.data[0];
  m_pEventKind = BytesOf(&event);
  m_pEventLength = &event.dlc;
  m_pEventData = &event.data[0];
  m_pEventCode = twoChannels ? &event.data[0] : &event.statusCode[0];
  m_pEventId = &event.identifier[0];
  m_pEventChannel = twoChannels ? &event.statusCode[1] : nullptr;
}

void CVarnexDemoPacketTraffic::PrepareStatistics(const TrafficLayout& layout) {
  if (layout.channels == 1) {
    m_statistics = CanStatisticRecord{};
    m_statistics.kind = layout.statisticKind;
    m_statistics.dlc = kStatisticRecordDlc;
    m_pStatistics[0] = m_pStatistics[1] = BytesOf(&m_statistics);
  } else {
    for (uint8_t channel = 0; channel < 2; ++channel) {
      m_channelStatistics[channel] = CanChannelStatisticRecord{};
      m_channelStatistics[channel].kind = layout.statisticKind;
      m_channelStatistics[channel].channel = channel;
      m_pStatistics[channel] = BytesOf(&m_channelStatistics[channel]);
    }
  }
  for (uint8_t channel = 0; channel < 2; ++channel) {
    m_pStandardFrameCounters[channel] = m_pStatistics[channel] + layout.counterOffsets[COUNTER_STANDARD_FRAMES];
    m_pPeriodCounters[channel] = m_pStatistics[channel] + layout.counterOffsets[COUNTER_PERIODS];
  }
}

void CVarnexDemoPacketTraffic::ClearLocators() {
  m_pFrame1 = m_pFrame2 = m_pFrame1Counter = m_pFrame2Counter = nullptr;
  m_pEventKind = m_pEventLength = m_pEventData = m_pEventCode = m_pEventId = m_pEventChannel = nullptr;
  m_pStatistics[0] = m_pStatistics[1] = nullptr;
  m_pStandardFrameCounters[0] = m_pStandardFrameCounters[1] = nullptr;
  m_pPeriodCounters[0] = m_pPeriodCounters[1] = nullptr;
  m_pLayout = nullptr;
}

const uint8_t* CVarnexDemoPacketTraffic::GetStatisticRecord(uint32_t channel) const {
  if (m_pLayout == nullptr || channel >= m_pLayout->channels) return nullptr;
  return m_pStatistics[channel];
}

int64_t CVarnexDemoPacketTraffic::Process(int64_t now) {
  if (m_nextTimeStamp > now) return m_nextTimeStamp;
  // Without a prepared layout the locators are null: nothing is sent or drawn.
  if (m_pLayout != nullptr) {
    if (m_switches.dataFrames != 0) SendPeriodicPair();
    if (m_switches.statisticFrames != 0) SendDueStatistics();
    if (GenerateEvent() != 0) SendOneTickLate(m_pEventKind);
  }
  m_nextTimeStamp = AddTicks(m_nextTimeStamp, m_period);
  return m_nextTimeStamp;
}

void CVarnexDemoPacketTraffic::SendPeriodicPair() {
  ++*m_pFrame1Counter;
  SendRecord(m_pFrame1);
  ++*m_pFrame2Counter;
  SendOneTickLate(m_pFrame2);
  // Both are standard frames, frame 1 on channel 0 and frame 2 on channel 1; in the one-channel
  // layouts both channels' record is m_statistics, which so gains 2.
  IncrementCounter(m_pStandardFrameCounters[0]);
  IncrementCounter(m_pStandardFrameCounters[1]);
}

void CVarnexDemoPacketTraffic::SendDueStatistics() {
  const uint8_t* offsets = m_pLayout->counterOffsets;
  for (uint32_t channel = 0; channel < m_pLayout->channels; ++channel) {
    IncrementCounter(m_pPeriodCounters[channel]);
    if (TrafficEvents::LoadLittleEndian16(m_pPeriodCounters[channel]) < kPeriodsPerStatisticRecord) continue;
    uint8_t* record = m_pStatistics[channel];
    SendOneTickLate(record);
    // Every counter, which leaves the frame kind, the DLC (one channel) or the channel number (two).
    for (uint8_t counter = 0; counter < COUNTER_COUNT; ++counter) {
      TrafficEvents::StoreLittleEndian16(record + offsets[counter], 0);
    }
  }
}

int32_t CVarnexDemoPacketTraffic::GenerateEvent() {
  const uint32_t r = DrawBelow(kEventDrawRange);
  const CanEventRow* row = TrafficEvents::FindEventRow(kCanEvents, kCanEventIndex, r);
  if (row == nullptr || m_switches.*row->enabledBy == 0) return 0;
  FillEvent(*row, r);
  return 1;
}

void CVarnexDemoPacketTraffic::FillEvent(const CanEventRow& row, uint32_t r) {
  // The fields in this order: kind, identifier, status code, channel, counter, DLC, data.
  *m_pEventKind = m_frameKinds[row.kind];
  if (row.identifierRule != IDENTIFIER_KEPT) {
    TrafficEvents::StoreLittleEndian32(m_pEventId,
                                       TrafficEvents::EventIdentifier(row.identifierRule, row.identifier, r));
  }
  if (row.writesStatusCode) TrafficEvents::StoreLittleEndian16(m_pEventCode, row.statusCode);
  const uint32_t channel = DrawEventChannel();
  if (row.counter != COUNTER_NONE) AddToCounter(channel, row.counter, 1);
  if (row.drawsDlc) *m_pEventLength = static_cast<uint8_t>(DrawBelow(m_dlcModulus));
  TrafficEvents::WriteEventPayload(m_pEventData, r, row.payload);
}

uint32_t CVarnexDemoPacketTraffic::DrawEventChannel() {
  if (m_pEventChannel == nullptr) return 0;
  const uint32_t channel = DrawBelow(kChannelCount);
  *m_pEventChannel = static_cast<uint8_t>(channel);
  return channel;
}

void CVarnexDemoPacketTraffic::AddToCounter(uint32_t channel, uint8_t counter, uint16_t amount) {
  uint8_t* at = m_pStatistics[channel] + m_pLayout->counterOffsets[counter];
  TrafficEvents::StoreLittleEndian16(at, static_cast<uint16_t>(TrafficEvents::LoadLittleEndian16(at) + amount));
}

void CVarnexDemoPacketTraffic::SendOneTickLate(const void* record) {
  const int64_t due = m_nextTimeStamp;
  m_nextTimeStamp = AddTicks(due, 1);
  SendRecord(record);
  m_nextTimeStamp = due;
}
