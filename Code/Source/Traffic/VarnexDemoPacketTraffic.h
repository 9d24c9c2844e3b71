// CVarnexDemoPacketTraffic: a CAN-family traffic channel. Its bus format code selects one of four
// record layouts (CAN or CAN FD, one or two channels). Each due period delivers the periodic pair of
// data frames, every tenth period the statistic records, and at random one event frame (status,
// error, transmit, remote or data); the switches of the traffic module above it decide which of
// these are produced.
//
// The packet falls due at one tenth of its sample rate. Within a period, periodic frame 1 carries
// the due time t and every other record t + 1.
//
// BeginAcquisition points the locators (m_p...) into the records of the chosen layout; Process and
// GenerateEvent reach the records only through them, m_dlcModulus, m_frameKinds and the layout's
// statistic form, so one code path serves all four layouts. The records live inside the packet: the
// host receives pointers into them and copies what it keeps during the call.
#pragma once

#include <cstdint>

#include "Packets/VarnexDemoPacket.h"
#include "VarnexDemo/TrafficRecords.h"
#include "Traffic/TrafficSwitches.h"

struct TrafficLayout;
struct CanEventRow;

class CVarnexDemoPacketTraffic final : public CVarnexDemoPacket {
 public:
  CVarnexDemoPacketTraffic() = default;
  ~CVarnexDemoPacketTraffic() override;

  // Copies the switches of the traffic module above (the defaults without one), sets the period to
  // f / r * 10 ticks, resets the records of the bus format code's layout and sets the due time to
  // start. E_FAIL, and nothing changed, when the rate is not positive or its period would be 0 ticks.
  // A code of no CAN-family layout (none of 258, 259, 264, 265) leaves every locator null.
  HRESULT BeginAcquisition(int64_t start) override;
  // Handles one due period per call and returns the next due time; returns the due time unchanged,
  // sending and drawing nothing, while it lies after now. Without a prepared layout a due period
  // sends nothing, draws nothing and only advances the due time.
  int64_t Process(int64_t now) override;

  // For tests and diagnostics: the switches copied at the last BeginAcquisition, and the records of
  // the prepared layout as the host receives them (null while no layout is prepared).
  const TrafficSwitches& GetSwitches() const { return m_switches; }
  const uint8_t* GetPeriodicFrame1() const { return m_pFrame1; }
  const uint8_t* GetPeriodicFrame2() const { return m_pFrame2; }
  const uint8_t* GetEventFrame() const { return m_pEventKind; }
  // The statistic record that counts the frames of a channel: the one record of a one-channel
  // layout for channel 0, the per-channel record in a two-channel layout; null otherwise.
  const uint8_t* GetStatisticRecord(uint32_t channel) const;

 private:
  template <class Record>
  void PrepareFrames(Record& frame1, Record& frame2, Record& event, const TrafficLayout& layout);
  void PrepareStatistics(const TrafficLayout& layout);
  void ClearLocators();

  void SendPeriodicPair();
  void SendDueStatistics();
  // Draws this period's event and fills the event frame: 1 when it is to be sent, 0 for no event.
  int32_t GenerateEvent();
  // Fills the event frame for the row that the draw r found. Apart from GenerateEvent, so that the
  // periods without an event (nine in ten) pay only for the draw and the look-up.
  void FillEvent(const CanEventRow& row, uint32_t r);
  // The channel of an event: drawn and written in the two-channel layouts, 0 without drawing in the
  // one-channel layouts.
  uint32_t DrawEventChannel();
  // Adds to a counter of the statistic record of the channel, wrapping at 16 bits.
  void AddToCounter(uint32_t channel, uint8_t counter, uint16_t amount);
  // Hands a record to the host stamped one tick after the due time; the due time stays.
  void SendOneTickLate(const void* record);

  // The packet's fields (m_errorFrames ... m_transmitFrames are the members of
  // m_switches, in that order).
  TrafficSwitches m_switches = kDefaultTrafficSwitches;

  CanFrameRecord m_periodicFrame1{};
  CanFrameRecord m_periodicFrame2{};
  CanFrameRecord m_eventFrame{};
  CanStatisticRecord m_statistics{};
  CanChannelStatisticRecord m_channelStatistics[2]{};
  CanFdFrameRecord m_fdPeriodicFrame1{};
  CanFdFrameRecord m_fdPeriodicFrame2{};
  CanFdFrameRecord m_fdEventFrame{};

  // The locators; all null until a layout is prepared, and again after a BeginAcquisition that finds
  // no CAN-family layout. Multi-byte fields are unaligned, so every locator is a byte pointer and
  // the fields are written little-endian byte by byte.
  uint8_t* m_pFrame1 = nullptr;
  uint8_t* m_pFrame2 = nullptr;
  uint8_t* m_pFrame1Counter = nullptr;  // data byte 0 of each periodic frame
  uint8_t* m_pFrame2Counter = nullptr;
  uint8_t* m_pEventKind = nullptr;  // also the start of the event frame
  uint8_t* m_pEventLength = nullptr;
  uint8_t* m_pEventData = nullptr;
  uint8_t* m_pEventCode = nullptr;  // 16-bit status code
  uint8_t* m_pEventId = nullptr;    // 32-bit identifier
  // Divisor of the drawn DLC of an event: 8 (CAN) or 15 (CAN FD).
  uint8_t m_dlcModulus = 0;
  // The kind bytes of the layout, indexed by CanEventKind (status, data, transmit, error, remote).
  uint8_t m_frameKinds[CAN_EVENT_KIND_COUNT] = {};
  uint8_t* m_pEventChannel = nullptr;  // two-channel layouts only

  // Beside them: the prepared layout (its statistic form), and the statistic
  // record that counts the frames of channel 0 and of channel 1 (in the one-channel layouts both are
  // m_statistics). Null like the locators.
  const TrafficLayout* m_pLayout = nullptr;
  uint8_t* m_pStatistics[2] = {};
  // The two counters that every period adds to, by channel, in the records of m_pStatistics: the
  // standard frames (the periodic pair) and the periods. Null like the locators.
  uint8_t* m_pStandardFrameCounters[2] = {};
  uint8_t* m_pPeriodCounters[2] = {};
};
