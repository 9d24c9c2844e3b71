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
// GenerateEvent reach the records only through them and the layout row, so one code path serves all
// four layouts. The records live inside the packet: the host receives pointers into them and copies
// what it keeps during the call.
#pragma once

#include <cstdint>

#include "Packets/VarnexDemoPacket.h"
#include "Traffic/TrafficRecords.h"
#include "Traffic/TrafficSwitches.h"

struct TrafficLayout;

class CVarnexDemoPacketTraffic : public CVarnexDemoPacket {
 public:
  CVarnexDemoPacketTraffic() = default;
  ~CVarnexDemoPacketTraffic() override;

  // Copies the switches of the traffic module above (the defaults without one), sets the period to
  // ten samples of the sample rate, resets the records of the bus format code's layout and sets the
  // due time to start. E_FAIL, and nothing changed, when the rate is not positive or its period would
  // be 0 ticks. A code of no CAN-family layout leaves the packet without a layout.
  HRESULT BeginAcquisition(int64_t start) override;
  // Handles one due period per call and returns the next due time; returns the due time unchanged,
  // sending and drawing nothing, while it lies after now. Without a layout a due period sends nothing
  // and draws nothing.
  int64_t Process(int64_t now) override;

  const TrafficSwitches& GetSwitches() const { return m_switches; }
  // The records of the prepared layout, as the host receives them; null while no layout is prepared.
  const uint8_t* GetPeriodicFrame1() const { return m_pFrame1; }
  const uint8_t* GetPeriodicFrame2() const { return m_pFrame2; }
  const uint8_t* GetEventFrame() const { return m_pEventKind; }
  // The statistic record of a channel (only channel 0 in the one-channel layouts); null otherwise.
  const uint8_t* GetStatisticRecord(uint32_t channel) const;

 private:
  template <class Record>
  void PrepareFrames(Record& frame1, Record& frame2, Record& event, const TrafficLayout& layout);
  void PrepareLayout(const TrafficLayout& layout);
  void PrepareStatistics(const TrafficLayout& layout);
  void ClearLayout();

  void SendPeriodicPair();
  void SendDueStatistics();
  // Fills the event frame for this period's draw; true when it is to be sent.
  bool GenerateEvent();
  // The channel of an event: drawn and written in the two-channel layouts, 0 without drawing in the
  // one-channel layouts.
  uint32_t DrawEventChannel();
  void AddToCounter(uint32_t channel, uint8_t counter, uint16_t amount);
  // Hands a record to the host stamped one tick after the due time; the due time stays.
  void SendOneTickLate(const void* record);

  TrafficSwitches m_switches = TRAFFIC_SWITCHES_DEFAULT;

  CanFrameRecord m_periodicFrame1{};
  CanFrameRecord m_periodicFrame2{};
  CanFrameRecord m_eventFrame{};
  CanStatisticRecord m_statistics{};
  CanChannelStatisticRecord m_channelStatistics[2]{};
  CanFdFrameRecord m_fdPeriodicFrame1{};
  CanFdFrameRecord m_fdPeriodicFrame2{};
  CanFdFrameRecord m_fdEventFrame{};

  // The prepared layout and the locators into its records; all null until a layout is prepared.
  const TrafficLayout* m_pLayout = nullptr;
  uint8_t* m_pFrame1 = nullptr;
  uint8_t* m_pFrame2 = nullptr;
  uint8_t* m_pFrame1Counter = nullptr;  // data byte 0 of each periodic frame
  uint8_t* m_pFrame2Counter = nullptr;
  uint8_t* m_pEventKind = nullptr;  // also the start of the event frame
  uint8_t* m_pEventLength = nullptr;
  uint8_t* m_pEventData = nullptr;
  uint8_t* m_pEventCode = nullptr;     // 16-bit status code
  uint8_t* m_pEventId = nullptr;       // 32-bit identifier
  uint8_t* m_pEventChannel = nullptr;  // two-channel layouts only
  // The statistic record that counts the frames of channel 0 and of channel 1; in the one-channel
  // layouts both are the one record.
  uint8_t* m_pStatistics[2] = {};
};
