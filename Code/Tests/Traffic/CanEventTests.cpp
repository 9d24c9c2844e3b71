// The CAN-family event table, every value of r from 0 to 999 in every CAN-family layout, with the
// row's switch on and off. The draws come from the test (ScriptedDraws), so the same rows are tested on
// both targets although their rand differ. The expected event is computed here from the documented table,
// independently of the plug-in's own table.
#include <algorithm>
#include <optional>
#include <sstream>

#include "TrafficTestSupport.h"

namespace {

using CanEventTest = TrafficTest;

// One row of the CAN-family event table, as the test reads it.
struct ExpectedRow {
  Switch enabledBy;
  uint8_t kind;  // CAN layouts; the CAN FD layouts add CAN_FRAME_KIND_FD_FLAG
  std::optional<uint32_t> identifier;
  std::optional<uint16_t> statusCode;
  bool drawsDlc;
  int rCopies;    // data: r as 32-bit little-endian, this many times from data byte 0
  int zeroBytes;  // then this many zero bytes
  Counter counter;
};

// The row of r, or none (6 to 9, 12 to 19, 100 to 999).
std::optional<ExpectedRow> ExpectedCanRow(uint32_t r) {
  const uint32_t extended = 0x80000000u;
  if (r <= 5) {
    const uint16_t codes[6] = {1, 2, 4, 8, 0x700, 0xF000};
    return ExpectedRow{STATUS_FRAMES, CAN_FRAME_KIND_STATUS, std::nullopt, codes[r], false, 0, 0, r == 4 ? STATUS_700 : NO_COUNTER};
  }
  if (r == 10 || r == 11) return ExpectedRow{ERROR_FRAMES, CAN_FRAME_KIND_ERROR, std::nullopt, std::nullopt, false, 0, 0, ERRORS};
  if (r >= 20 && r <= 29) return ExpectedRow{TRANSMIT_FRAMES, CAN_FRAME_KIND_TRANSMIT, r, 0, true, 2, 0, STANDARD};
  if (r >= 30 && r <= 39) return ExpectedRow{TRANSMIT_FRAMES, CAN_FRAME_KIND_TRANSMIT, extended + r, 0, true, 1, 0, EXTENDED};
  if (r >= 40 && r <= 44) return ExpectedRow{REMOTE_FRAMES, CAN_FRAME_KIND_REMOTE, r, std::nullopt, false, 0, 0, STANDARD_REMOTE};
  if (r >= 45 && r <= 49) return ExpectedRow{REMOTE_FRAMES, CAN_FRAME_KIND_REMOTE, extended + r, std::nullopt, false, 0, 0, EXTENDED_REMOTE};
  if (r >= 50 && r <= 69) return ExpectedRow{DATA_FRAMES, CAN_FRAME_KIND_DATA, extended + 0x50, 0, true, 1, 0, EXTENDED};
  if (r >= 70 && r <= 99) return ExpectedRow{DATA_FRAMES, CAN_FRAME_KIND_DATA, extended + 0x70, 0, true, 1, 1, EXTENDED};
  return std::nullopt;
}

// The event frame after the row's event, from the frame before it: the fields in the documented order.
Bytes ApplyEvent(Bytes frame, const ExpectedCanLayout& layout, const ExpectedRow& row, uint32_t r, uint8_t channel,
                 uint8_t dlc) {
  frame[0] = static_cast<uint8_t>(row.kind | layout.Flag());
  if (row.identifier) Store32(frame, layout.IdentifierOffset(), *row.identifier);
  if (row.statusCode) Store16(frame, layout.StatusOffset(), *row.statusCode);
  if (layout.twoChannels) frame[layout.ChannelOffset()] = channel;
  if (row.drawsDlc) frame[1] = dlc;
  for (int i = 0; i < row.rCopies; ++i) Store32(frame, 2 + 4 * i, r);
  for (int i = 0; i < row.zeroBytes; ++i) frame[2 + 4 * row.rCopies + i] = 0;
  return frame;
}

std::string Describe(const SwitchSet& switches) {
  std::ostringstream text;
  PrintTo(switches, &text);
  return text.str();
}

class CanEventMatrix : public CanEventTest {
 protected:
  // Runs one prior period whose event, when its switch is on, fills fields that later events keep.
  void PriorEvent(CVarnexDemoPacketTraffic& packet, const ExpectedCanLayout& layout, const SwitchSet& switches, int r,
                  int channelDraw, int dlcDraw) {
    const std::optional<ExpectedRow> row = ExpectedCanRow(static_cast<uint32_t>(r));
    ScriptedDraws::Push(kEventDrawRange + r);
    if (switches[row->enabledBy]) {
      if (layout.twoChannels) ScriptedDraws::Push(channelDraw);
      if (row->drawsDlc) ScriptedDraws::Push(dlcDraw);
    }
    RunPeriod(packet);
    ASSERT_EQ(ScriptedDraws::Left(), 0u);
  }

  // One case: a fresh acquisition with the switches given, two prior events, then the period with r.
  void Check(const ExpectedCanLayout& layout, uint32_t r, const SwitchSet& switches) {
    SCOPED_TRACE(testing::Message() << layout.name << ", r = " << r << ", switches " << Describe(switches));
    StoreSwitches(m_module, switches);
    CVarnexDemoPacketTraffic& packet = *m_packets[layout.busFormat];
    ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
    // A transmit event (identifier 25, a DLC, data 19 00 00 00 19 00 00 00, status code 0), then a
    // status event 0xF000: what the rows that keep fields must keep.
    PriorEvent(packet, layout, switches, 25, 3, 13);
    PriorEvent(packet, layout, switches, 5, 2, 0);

    const std::size_t size = layout.FrameSize();
    const Bytes frameBefore = View(packet.GetEventFrame(), size);
    std::vector<Bytes> statisticsBefore;
    for (int c = 0; c < layout.StatisticRecords(); ++c)
      statisticsBefore.push_back(View(packet.GetStatisticRecord(c), 16));

    const std::optional<ExpectedRow> row = ExpectedCanRow(r);
    const bool event = row && switches[row->enabledBy];
    // Raw draws beyond the modulus, so that the packet's remainders are tested too.
    const uint8_t channel = 1;
    const int dlcDraw = 22;
    ScriptedDraws::Push(3 * kEventDrawRange + static_cast<int>(r));
    if (event && layout.twoChannels) ScriptedDraws::Push(5);
    if (event && row->drawsDlc) ScriptedDraws::Push(dlcDraw);
    const std::size_t expectedDraws = 1 + (event && layout.twoChannels ? 1 : 0) + (event && row->drawsDlc ? 1 : 0);
    ScriptedDraws::ResetCount();
    const int64_t t = packet.GetNextTimeStamp();
    const std::vector<TrafficRecord> sent = RunPeriod(packet);
    EXPECT_EQ(ScriptedDraws::Taken(), expectedDraws);
    EXPECT_EQ(ScriptedDraws::Left(), 0u);

    const Bytes expectedFrame =
        event ? ApplyEvent(frameBefore, layout, *row, r, channel, static_cast<uint8_t>(dlcDraw % layout.DlcModulus()))
              : frameBefore;
    EXPECT_BYTES(View(packet.GetEventFrame(), size), expectedFrame);

    const bool pair = switches[DATA_FRAMES];
    ASSERT_EQ(sent.size(), (pair ? 2u : 0u) + (event ? 1u : 0u));
    if (event) {
      EXPECT_BYTES(sent.back().bytes, expectedFrame);
      EXPECT_EQ(sent.back().timeStamp, t + 1);
    }

    // The counters: the pair, the period (statistics on; no record is due in period 3), the event.
    for (int c = 0; c < layout.StatisticRecords(); ++c) {
      Bytes expected = statisticsBefore[c];
      if (pair) AddCounter(expected, layout.twoChannels, STANDARD, layout.twoChannels ? 1 : 2);
      if (switches[STATISTIC_FRAMES]) AddCounter(expected, layout.twoChannels, PERIODS, 1);
      const int eventChannel = layout.twoChannels ? channel : 0;
      if (event && row->counter != NO_COUNTER && c == eventChannel)
        AddCounter(expected, layout.twoChannels, row->counter, 1);
      EXPECT_BYTES(View(packet.GetStatisticRecord(c), 16), expected) << "statistics of channel " << c;
    }
  }

  void SetUp() override {
    CanEventTest::SetUp();
    for (const ExpectedCanLayout& layout : kCanLayouts) m_packets[layout.busFormat] = &AddCanPacket(layout.busFormat);
    // Each packet's records have its own size: decide by the packet's layout through its kind byte.
    Traffic().SetLengthRule([](uint32_t, const uint8_t* record) -> std::size_t {
      if ((record[0] & ~CAN_FRAME_KIND_FD_FLAG) == CAN_FRAME_KIND_STATISTIC) return 16;
      return (record[0] & CAN_FRAME_KIND_FD_FLAG) != 0 ? 72 : 16;
    });
  }

  std::map<uint16_t, CVarnexDemoPacketTraffic*> m_packets;
};

TEST_F(CanEventMatrix, EveryRowWithItsSwitchOnAndOffInEveryLayout) {
  for (const ExpectedCanLayout& layout : kCanLayouts) {
    for (uint32_t r = 0; r < 1000; ++r) {
      const std::optional<ExpectedRow> row = ExpectedCanRow(r);
      if (row) {
        SwitchSet allButThis = AllSwitches(true);
        allButThis[row->enabledBy] = false;
        SwitchSet onlyThis = AllSwitches(false);
        onlyThis[row->enabledBy] = true;
        Check(layout, r, AllSwitches(true));
        Check(layout, r, allButThis);
        Check(layout, r, onlyThis);
      } else {
        Check(layout, r, AllSwitches(true));
        Check(layout, r, AllSwitches(false));
      }
      ASSERT_FALSE(HasFailure());
    }
  }
}

// The documented count of event draws, counted in what the plug-in sends: one period per value of r.
TEST_F(CanEventMatrix, WithAllSwitchesOn88ValuesOfRGiveAnEvent) {
  StoreSwitches(m_module, AllSwitches(true));
  CVarnexDemoPacketTraffic& packet = *m_packets[BUS_FORMAT_CAN];
  ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
  ScriptedDraws::Repeat(0);  // the DLC draws of the events
  constexpr uint8_t kStatisticKind = 0x20;
  constexpr std::size_t kPeriodicPair = 2;
  std::size_t events = 0;
  for (int r = 0; r < 1000; ++r) {
    ScriptedDraws::Push(r);
    const std::vector<TrafficRecord> sent = RunPeriod(packet);
    const auto statistics = std::count_if(sent.begin(), sent.end(),
                                          [](const TrafficRecord& record) { return record.bytes[0] == kStatisticKind; });
    ASSERT_GE(sent.size(), kPeriodicPair + statistics) << "r = " << r;
    events += sent.size() - kPeriodicPair - static_cast<std::size_t>(statistics);
  }
  ScriptedDraws::StopRepeating();
  EXPECT_EQ(events, 88u);
}

// The documented examples, spelled out.
TEST_F(CanEventTest, StatusEvent0x700InTheOneChannelCanLayout) {
  StoreSwitches(m_module, SwitchesOn({STATUS_FRAMES, TRANSMIT_FRAMES}));
  CVarnexDemoPacketTraffic& packet = AddCanPacket(BUS_FORMAT_CAN);
  ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
  ScriptedDraws::Push({25, 6});  // transmit: identifier 25, DLC 6, data 19 00 00 00 19 00 00 00
  RunPeriod(packet);
  ScriptedDraws::Push(4);
  const std::vector<TrafficRecord> sent = RunPeriod(packet);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_BYTES(sent[0].bytes, Concat({{0x00, 6, 0x19, 0, 0, 0, 0x19, 0, 0, 0}, {0x00, 0x07}, Le32(25)}));
  EXPECT_EQ(sent[0].timeStamp, 11);
  EXPECT_EQ(ReadCounter(View(packet.GetStatisticRecord(0), 16), false, STATUS_700), 1);
}

TEST_F(CanEventTest, StatusEvent0x700InTheTwoChannelCanFdLayout) {
  StoreSwitches(m_module, SwitchesOn({STATUS_FRAMES}));
  CVarnexDemoPacketTraffic& packet = AddCanPacket(BUS_FORMAT_CAN_FD_DUAL);
  ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
  ScriptedDraws::Push({4, 1});
  const std::vector<TrafficRecord> sent = RunPeriod(packet);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_BYTES(sent[0].bytes, Concat({{0x40, 0, 0x00, 0x07}, Zeros(62), {0x00, 0x01}, Le32(0)}));
  EXPECT_EQ(ReadCounter(View(packet.GetStatisticRecord(1), 16), true, STATUS_700), 1);
  EXPECT_EQ(ReadCounter(View(packet.GetStatisticRecord(0), 16), true, STATUS_700), 0);
}

TEST_F(CanEventTest, DataEvent75InTheOneChannelCanLayout) {
  StoreSwitches(m_module, SwitchesOn({DATA_FRAMES, STATUS_FRAMES}));
  CVarnexDemoPacketTraffic& packet = AddCanPacket(BUS_FORMAT_CAN);
  ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
  ScriptedDraws::Push(5);  // status 0xF000 at bytes 10 and 11, which the data event clears
  RunPeriod(packet);
  ScriptedDraws::Push({75, 15});
  const std::vector<TrafficRecord> sent = RunPeriod(packet);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_BYTES(sent[2].bytes, Concat({{0x01, 7, 0x4B, 0, 0, 0, 0, 0, 0, 0}, {0, 0}, {0x70, 0x00, 0x00, 0x80}}));
  EXPECT_EQ(ReadCounter(View(packet.GetStatisticRecord(0), 16), false, EXTENDED), 1);
}

TEST_F(CanEventTest, TransmitEvent25) {
  StoreSwitches(m_module, SwitchesOn({TRANSMIT_FRAMES}));
  CVarnexDemoPacketTraffic& packet = AddCanPacket(BUS_FORMAT_CAN_DUAL);
  ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
  ScriptedDraws::Push({25, 0, 8});
  const std::vector<TrafficRecord> sent = RunPeriod(packet);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_BYTES(sent[0].bytes, Concat({{0x02, 0, 0x19, 0, 0, 0, 0x19, 0, 0, 0}, {0, 0}, Le32(25)}));
}

TEST_F(CanEventTest, AnErrorRowWithErrorFramesOffAndRow7GiveNoEvent) {
  StoreSwitches(m_module, SwitchesOn({REMOTE_FRAMES, DATA_FRAMES, STATUS_FRAMES, STATISTIC_FRAMES, TRANSMIT_FRAMES}));
  CVarnexDemoPacketTraffic& packet = AddCanPacket(BUS_FORMAT_CAN);
  ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
  ScriptedDraws::Push(10);
  EXPECT_EQ(RunPeriod(packet).size(), 2u);
  EXPECT_EQ(ScriptedDraws::Taken(), 1u);
  EXPECT_BYTES(View(packet.GetEventFrame(), 16), Zeros(16));
  StoreSwitches(m_module, AllSwitches(true));
  ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
  ScriptedDraws::Push(7);
  EXPECT_EQ(RunPeriod(packet).size(), 2u);
  EXPECT_BYTES(View(packet.GetEventFrame(), 16), Zeros(16));
}

TEST_F(CanEventTest, TheChannelDrawComesBeforeTheDlcDraw) {
  StoreSwitches(m_module, SwitchesOn({DATA_FRAMES}));
  CVarnexDemoPacketTraffic& packet = AddCanPacket(BUS_FORMAT_CAN_DUAL);
  ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
  ScriptedDraws::Push({60, 1, 6});  // channel 1, DLC 6
  RunPeriod(packet);
  EXPECT_EQ(packet.GetEventFrame()[11], 1);
  EXPECT_EQ(packet.GetEventFrame()[1], 6);
  ScriptedDraws::Push({60, 6, 1});  // channel 0, DLC 1
  RunPeriod(packet);
  EXPECT_EQ(packet.GetEventFrame()[11], 0);
  EXPECT_EQ(packet.GetEventFrame()[1], 1);
}

}  // namespace
