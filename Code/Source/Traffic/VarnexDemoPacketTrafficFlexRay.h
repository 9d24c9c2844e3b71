// CVarnexDemoPacketTrafficFlexRay: a FlexRay traffic channel. Each due period delivers the periodic
// pair of data frames (frame 1 on channel 0, frame 2 on channel 1) and at random one data or transmit
// event frame. With the bus format code BUS_FORMAT_FLEXRAY_DUAL every event frame carries a drawn
// channel, with any other code channel 0.
//
// The packet falls due at one tenth of its sample rate. Within a period, periodic frame 1 carries
// the due time t and every other record t + 1. The records live inside the packet: the host receives
// pointers into them and copies what it keeps during the call.
#pragma once

#include <cstdint>

#include "Packets/VarnexDemoPacket.h"
#include "VarnexDemo/TrafficRecords.h"

struct FlexRayEventRow;

class CVarnexDemoPacketTrafficFlexRay final : public CVarnexDemoPacket {
 public:
  CVarnexDemoPacketTrafficFlexRay() = default;
  ~CVarnexDemoPacketTrafficFlexRay() override;

  // Sets the period to f / r * 10 ticks, rebuilds the three records and sets the due
  // time to start. E_FAIL, and nothing changed, when the rate is not positive or its period would be
  // 0 ticks.
  HRESULT BeginAcquisition(int64_t start) override;
  // Handles one due period per call and returns the next due time; returns the due time unchanged,
  // sending and drawing nothing, while it lies after now. Before the first BeginAcquisition a due
  // period sends nothing.
  int64_t Process(int64_t now) override;

  // The records as the host receives them; null before the first BeginAcquisition.
  const uint8_t* GetPeriodicFrame1() const { return m_pFrame1; }
  const uint8_t* GetPeriodicFrame2() const { return m_pFrame2; }
  const uint8_t* GetEventFrame() const { return m_pEventKind; }

 private:
  void PrepareLocators();
  // Draws this period's event and fills the event frame: 1 when it is to be sent, 0 for no event.
  int32_t GenerateEvent();
  // Fills the event frame for the row that the draw r found. Apart from GenerateEvent, so that the
  // periods without an event (nine in ten) pay only for the draw and the look-up.
  void FillEvent(const FlexRayEventRow& row, uint32_t r);
  // Hands a record to the host stamped one tick after the due time; the due time stays.
  void SendOneTickLate(const void* record);

  FlexRayFrameRecord m_periodicFrame1{};
  FlexRayFrameRecord m_periodicFrame2{};
  FlexRayFrameRecord m_eventFrame{};

  // Locators into the records; all null until the first BeginAcquisition.
  uint8_t* m_pFrame1 = nullptr;
  uint8_t* m_pFrame2 = nullptr;
  uint8_t* m_pFrame1Counter = nullptr;  // payload byte 0 of each periodic frame
  uint8_t* m_pFrame2Counter = nullptr;
  uint8_t* m_pEventKind = nullptr;  // also the start of the event frame
  uint8_t* m_pEventLength = nullptr;
  uint8_t* m_pEventData = nullptr;
  uint8_t* m_pEventId = nullptr;       // 16-bit identifier
  uint8_t* m_pEventChannel = nullptr;  // BUS_FORMAT_FLEXRAY_DUAL only
};
