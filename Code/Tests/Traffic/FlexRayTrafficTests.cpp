// The FlexRay traffic packet: its records after BeginAcquisition, the periodic pair, and
// the event table for every r from 0 to 999 with and without the random channel of code 266.
#include <optional>

#include "TrafficTestSupport.h"

namespace {

using FlexRayTrafficTest = TrafficTest;

// Checks a FlexRay packet period by period, with scripted numbers in place of the random draws. A
// period that is due sends two periodic frames, then draws r, and r alone decides whether an event
// frame follows. An event takes a second draw for its length and, under bus format 266, a third
// for its channel, so draws must be pushed in that order. The event frame lives on between events
// and an event overwrites only some of its bytes, which is why the tests track its earlier
// contents. BeginAcquisition sets the first due time and rebuilds the three records.
constexpr std::size_t kFrameSize = 272;

TEST_F(FlexRayTrafficTest, Part43ExamplesOfTheRecordsAfterBeginAcquisition) {
  for (uint16_t busFormat : {0, 258, 266}) {
    SCOPED_TRACE(busFormat);
    CVarnexDemoPacketTrafficFlexRay& packet = AddFlexRayPacket(busFormat);
    ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
    // The 272 bytes are kind, length, 254 data bytes, two zero bytes, the identifier with its low
    // byte first (offset 258), a zero byte, the channel (offset 261) and ten zero bytes.
    EXPECT_BYTES(View(packet.GetPeriodicFrame1(), kFrameSize),
                 Concat({{0x01, 0x08}, Zeros(254), {0x00, 0x00}, {0x0C, 0x00}, {0x00}, {0x00}, Zeros(10)}));
    EXPECT_BYTES(View(packet.GetPeriodicFrame2(), kFrameSize),
                 Concat({{0x01, 0x04}, Zeros(254), {0x00, 0x00}, {0x0D, 0x00}, {0x00}, {0x01}, Zeros(10)}));
    EXPECT_BYTES(View(packet.GetEventFrame(), kFrameSize), Zeros(kFrameSize));
  }
}

TEST_F(FlexRayTrafficTest, TheNthPeriodSendsThePairWithCounterNAtTAndTPlusOne) {
  CVarnexDemoPacketTrafficFlexRay& packet = AddFlexRayPacket(BUS_FORMAT_FLEXRAY_DUAL);
  const int64_t start = -40;  // time stamps are signed
  ASSERT_EQ(packet.BeginAcquisition(start), S_OK);
  // 999 has no row in the event table, so each period sends just the pair and takes one draw.
  ScriptedDraws::Repeat(999);
  for (int n = 1; n <= 300; ++n) {
    // A period is 10 ticks here, so the due times run -40, -30, ... and cross zero at n = 5.
    const int64_t t = start + (n - 1) * 10;
    const std::vector<TrafficRecord> sent = RunPeriod(packet);
    ASSERT_EQ(sent.size(), 2u) << n;
    // The counter is one byte: period 255 sends 255, period 256 sends 0 and period 300 sends 44,
    // so the run covers the wrap.
    const auto counter = static_cast<uint8_t>(n % 256);
    EXPECT_EQ(sent[0].packetId, 43u);
    EXPECT_EQ(sent[0].timeStamp, t);
    EXPECT_BYTES(sent[0].bytes, FlexRayFrame(FLEXRAY_FRAME_KIND_DATA, 8, 12, 0, counter));
    EXPECT_EQ(sent[1].timeStamp, t + 1);
    EXPECT_BYTES(sent[1].bytes, FlexRayFrame(FLEXRAY_FRAME_KIND_DATA, 4, 13, 1, counter));
    ASSERT_FALSE(HasFailure()) << "period " << n;
  }
  EXPECT_EQ(ScriptedDraws::Taken(), 300u);
}

TEST_F(FlexRayTrafficTest, ProcessBeforeTheDueTimeSendsAndDrawsNothingAndALateCallCatchesUp) {
  CVarnexDemoPacketTrafficFlexRay& packet = AddFlexRayPacket(0);
  ASSERT_EQ(packet.BeginAcquisition(1000), S_OK);
  // Process returns the next due time. At 999 the packet is not yet due, so the 1000 from
  // BeginAcquisition comes back unchanged.
  EXPECT_EQ(packet.Process(999), 1000);
  EXPECT_TRUE(Traffic().Records().empty());
  EXPECT_EQ(ScriptedDraws::Taken(), 0u);
  ScriptedDraws::Push({kDrawNoEvent, kDrawNoEvent, kDrawNoEvent});
  // One call handles one period, however late it is, and stamps the records with the due time
  // rather than the time passed in. Three calls at 1025 work off the periods due at 1000, 1010 and
  // 1020.
  EXPECT_EQ(packet.Process(1025), 1010);
  EXPECT_EQ(packet.Process(1025), 1020);
  EXPECT_EQ(packet.Process(1025), 1030);
  // The packet is now due at 1030, so a fourth call at 1025 sends nothing; the stamp list below
  // would show an extra pair.
  EXPECT_EQ(packet.Process(1025), 1030);
  std::vector<int64_t> stamps;
  for (const TrafficRecord& record : Traffic().Records()) stamps.push_back(record.timeStamp);
  EXPECT_EQ(stamps, (std::vector<int64_t>{1000, 1001, 1010, 1011, 1020, 1021}));
}

TEST_F(FlexRayTrafficTest, BeginAcquisitionRebuildsEveryRecord) {
  CVarnexDemoPacketTrafficFlexRay& packet = AddFlexRayPacket(BUS_FORMAT_FLEXRAY_DUAL);
  ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
  for (int n = 0; n < 5; ++n) {
    ScriptedDraws::Push({25, 100, 1});
    RunPeriod(packet);
  }
  ASSERT_EQ(ScriptedDraws::Left(), 0u);
  // Shows that the event frame really holds an earlier event; without that, the zero check after
  // the second BeginAcquisition would prove nothing.
  ASSERT_EQ(packet.GetEventFrame()[0], FLEXRAY_FRAME_KIND_TRANSMIT);
  ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
  EXPECT_BYTES(View(packet.GetPeriodicFrame1(), kFrameSize), FlexRayFrame(FLEXRAY_FRAME_KIND_DATA, 8, 12, 0));
  EXPECT_BYTES(View(packet.GetPeriodicFrame2(), kFrameSize), FlexRayFrame(FLEXRAY_FRAME_KIND_DATA, 4, 13, 1));
  EXPECT_BYTES(View(packet.GetEventFrame(), kFrameSize), Zeros(kFrameSize));
}

// the documented table, as the test reads it.
struct ExpectedFlexRayRow {
  uint8_t kind;
  uint16_t identifier;
  // How many 32-bit copies of r, low byte first, the event writes from byte 2 on.
  int rCopies;
  // How many zero bytes follow directly after those copies.
  int zeroBytes;
};

// The gaps 0 to 19, 40 to 49 and 100 to 999 give no event. The four rows cover 10 + 10 + 20 + 30 =
// 70 values.
std::optional<ExpectedFlexRayRow> ExpectedFlexRayEvent(uint32_t r) {
  if (r >= 20 && r <= 29) return ExpectedFlexRayRow{FLEXRAY_FRAME_KIND_TRANSMIT, static_cast<uint16_t>(r), 2, 0};
  if (r >= 30 && r <= 39) return ExpectedFlexRayRow{FLEXRAY_FRAME_KIND_TRANSMIT, static_cast<uint16_t>(r), 1, 0};
  if (r >= 50 && r <= 69) return ExpectedFlexRayRow{FLEXRAY_FRAME_KIND_DATA, 0x50, 1, 0};
  if (r >= 70 && r <= 99) return ExpectedFlexRayRow{FLEXRAY_FRAME_KIND_DATA, 0x70, 1, 1};
  return std::nullopt;
}

// Starts from the event frame as it was and changes just the bytes the row writes. With 19 00 00
// 00 twice from the earlier event, r = 35 gives 23 00 00 00 19 00 00 00, while r = 75 gives 4B 00
// 00 00 00 00 00 00, because its zero byte lands on byte 6.
Bytes ApplyFlexRayEvent(Bytes frame, const ExpectedFlexRayRow& row, uint32_t r, uint8_t length,
                        std::optional<uint8_t> channel) {
  frame[0] = row.kind;
  Store16(frame, 258, row.identifier);
  frame[1] = length;
  if (channel) frame[261] = *channel;
  for (int i = 0; i < row.rCopies; ++i) Store32(frame, 2 + 4 * i, r);
  for (int i = 0; i < row.zeroBytes; ++i) frame[2 + 4 * row.rCopies + i] = 0;
  return frame;
}

TEST_F(FlexRayTrafficTest, EveryRowOfTheEventTableWithAndWithoutTheRandomChannel) {
  CVarnexDemoPacketTrafficFlexRay& dual = AddFlexRayPacket(BUS_FORMAT_FLEXRAY_DUAL);
  // A FlexRay packet with a CAN bus format takes no channel draw, although that format has two
  // channels.
  CVarnexDemoPacketTrafficFlexRay& plain = AddFlexRayPacket(BUS_FORMAT_CAN_FD_DUAL);
  int events = 0;
  for (CVarnexDemoPacketTrafficFlexRay* packet : {&dual, &plain}) {
    const bool drawsChannel = packet == &dual;
    for (uint32_t r = 0; r < 1000; ++r) {
      SCOPED_TRACE(testing::Message() << "bus format " << packet->GetBusFormat() << ", r = " << r);
      // Restarting for each r clears the event frame, so no result depends on the r tested before.
      ASSERT_EQ(packet->BeginAcquisition(0), S_OK);
      // Prior events: data 75 (length 48, channel 1), then transmit 25 (length 7, channel 0): the event
      // frame holds 19 00 00 00 19 00 00 00, which shorter payloads keep in part.
      ScriptedDraws::Push({kEventDrawRange + 75, 300});
      // 3 % 2 gives channel 1; the 2 pushed for the second prior event gives channel 0.
      if (drawsChannel) ScriptedDraws::Push(3);
      RunPeriod(*packet);
      ScriptedDraws::Push({kEventDrawRange + 25, 7});
      if (drawsChannel) ScriptedDraws::Push(2);
      RunPeriod(*packet);
      ASSERT_EQ(ScriptedDraws::Left(), 0u);
      const Bytes before = View(packet->GetEventFrame(), kFrameSize);
      ASSERT_EQ(before[1], 7);

      const std::optional<ExpectedFlexRayRow> row = ExpectedFlexRayEvent(r);
      ScriptedDraws::Push(3 * kEventDrawRange + static_cast<int>(r));
      if (row) ScriptedDraws::Push(500);                // length 500 % 252 = 248
      if (row && drawsChannel) ScriptedDraws::Push(5);  // channel 1
      ScriptedDraws::ResetCount();
      // Read before the period runs, because Process moves the due time on.
      const int64_t t = packet->GetNextTimeStamp();
      const std::vector<TrafficRecord> sent = RunPeriod(*packet);
      EXPECT_EQ(ScriptedDraws::Taken(), row ? (drawsChannel ? 3u : 2u) : 1u);
      EXPECT_EQ(ScriptedDraws::Left(), 0u);
      // Without a row the event frame must stay byte for byte as it was.
      const Bytes expected =
          row ? ApplyFlexRayEvent(before, *row, r, 248, drawsChannel ? std::optional<uint8_t>(1) : std::nullopt)
              : before;
      EXPECT_BYTES(View(packet->GetEventFrame(), kFrameSize), expected);
      ASSERT_EQ(sent.size(), row ? 3u : 2u);
      if (row) {
        EXPECT_BYTES(sent[2].bytes, expected);
        EXPECT_EQ(sent[2].timeStamp, t + 1);
        if (!drawsChannel) {
          EXPECT_EQ(sent[2].bytes[261], 0);
        }
        ++events;
      }
      ASSERT_FALSE(HasFailure());
    }
  }
  EXPECT_EQ(events, 2 * 70);  // 70 of the 1000 values of r give an event
}

// The documented examples, spelled out.
TEST_F(FlexRayTrafficTest, DataEvent75WithTheRandomChannel) {
  CVarnexDemoPacketTrafficFlexRay& packet = AddFlexRayPacket(BUS_FORMAT_FLEXRAY_DUAL);
  ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
  ScriptedDraws::Push({75, 251, 1});
  const std::vector<TrafficRecord> sent = RunPeriod(packet);
  ASSERT_EQ(sent.size(), 3u);
  Bytes expected = Zeros(kFrameSize);
  expected[0] = FLEXRAY_FRAME_KIND_DATA;
  expected[1] = 251;
  expected[2] = 0x4B;
  expected[258] = 0x70;
  expected[261] = 1;
  EXPECT_BYTES(sent[2].bytes, expected);
  EXPECT_EQ(sent[2].timeStamp, 1);
}

TEST_F(FlexRayTrafficTest, TransmitEvent25WithoutTheRandomChannelDrawsOnlyTheLength) {
  CVarnexDemoPacketTrafficFlexRay& packet = AddFlexRayPacket(0);
  ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
  // 261 % 252 = 9, so the length shows that the draw is reduced rather than cut off at the largest
  // length, 251.
  ScriptedDraws::Push({25, 252 + 9});
  const std::vector<TrafficRecord> sent = RunPeriod(packet);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(ScriptedDraws::Taken(), 2u);
  Bytes expected = Zeros(kFrameSize);
  expected[0] = FLEXRAY_FRAME_KIND_TRANSMIT;
  expected[1] = 9;
  for (std::size_t at : {2u, 6u}) expected[at] = 0x19;
  expected[258] = 25;
  EXPECT_BYTES(sent[2].bytes, expected);
}

TEST_F(FlexRayTrafficTest, NoEventFor5And15And45) {
  CVarnexDemoPacketTrafficFlexRay& packet = AddFlexRayPacket(BUS_FORMAT_FLEXRAY_DUAL);
  ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
  // One value from each gap below 50. A period without an event must not draw a length either,
  // hence three draws in total.
  for (int r : {5, 15, 45}) {
    ScriptedDraws::Push(r);
    EXPECT_EQ(RunPeriod(packet).size(), 2u) << r;
  }
  EXPECT_EQ(ScriptedDraws::Taken(), 3u);
}

}  // namespace
