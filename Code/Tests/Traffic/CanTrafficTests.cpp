// The CAN-family traffic packet: the four layouts byte by byte after BeginAcquisition , the
// periodic pair, the time stamps and the statistic records , and a packet without layout.
#include "TrafficTestSupport.h"

namespace {

using CanTrafficTest = TrafficTest;

// Builds the 16 bytes a statistic record holds right after preparation. The one-channel form is
// the kind, the length 8 and seven 16-bit counters from byte 2. The two-channel form has no length
// byte: five counters fill bytes 1 to 10, the channel number sits at byte 11, and the last two
// counters take bytes 12 to 15.
Bytes FreshStatistics(const ExpectedCanLayout& layout, uint8_t channel) {
  const auto kind = static_cast<uint8_t>(CAN_FRAME_KIND_STATISTIC | layout.Flag());
  if (!layout.twoChannels) return Concat({{kind, 8}, Zeros(14)});
  return Concat({{kind}, Zeros(10), {channel}, Zeros(4)});
}

// Every layout uses a 16-byte statistic record, so the size is fixed here, unlike that of the
// frames, which comes from FrameSize().
Bytes StatisticsOf(const CVarnexDemoPacketTraffic& packet, uint32_t channel) {
  return View(packet.GetStatisticRecord(channel), 16);
}

// Compares all records of a packet with their prepared state, periodic counters at zero included.
// Other tests call it after periods have run, to prove that nothing changed or that everything was
// reset, so it must stay free of draws and of calls to Process.
void ExpectFreshLayout(const CVarnexDemoPacketTraffic& packet, const ExpectedCanLayout& layout) {
  EXPECT_BYTES(View(packet.GetPeriodicFrame1(), layout.FrameSize()), CanPeriodicFrame1(layout));
  EXPECT_BYTES(View(packet.GetPeriodicFrame2(), layout.FrameSize()), CanPeriodicFrame2(layout));
  EXPECT_BYTES(View(packet.GetEventFrame(), layout.FrameSize()), Zeros(layout.FrameSize()));
  for (int c = 0; c < layout.StatisticRecords(); ++c) {
    EXPECT_BYTES(StatisticsOf(packet, c), FreshStatistics(layout, static_cast<uint8_t>(c)));
  }
  // A one-channel layout has a record for index 0 only, so index 1 must give null instead of a
  // pointer past it. Index 2 is beyond the end for both kinds of layout.
  if (!layout.twoChannels) {
    EXPECT_EQ(packet.GetStatisticRecord(1), nullptr);
  }
  EXPECT_EQ(packet.GetStatisticRecord(2), nullptr);
}

TEST_F(CanTrafficTest, Part41ExamplesOfTheRecordsAfterBeginAcquisition) {
  CVarnexDemoPacketTraffic& can = AddCanPacket(BUS_FORMAT_CAN);
  ASSERT_EQ(can.BeginAcquisition(0), S_OK);
  EXPECT_BYTES(View(can.GetPeriodicFrame1(), 16),
               (Bytes{0x01, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00}));
  EXPECT_BYTES(StatisticsOf(can, 0), (Bytes{0x20, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  CVarnexDemoPacketTraffic& fdDual = AddCanPacket(BUS_FORMAT_CAN_FD_DUAL);
  ASSERT_EQ(fdDual.BeginAcquisition(0), S_OK);
  // The 72 bytes are 2 of kind and length, 64 of data, 2 more whose second byte is the channel,
  // and a 4-byte identifier with its low byte first.
  EXPECT_BYTES(View(fdDual.GetPeriodicFrame2(), 72), Concat({{0x41, 0x04}, Zeros(64), {0x00, 0x01}, {0x11, 0, 0, 0}}));
  EXPECT_BYTES(StatisticsOf(fdDual, 1), Concat({{0x60}, Zeros(10), {0x01}, Zeros(4)}));
}

TEST_F(CanTrafficTest, EachLayoutPreparesItsRecordsByteByByte) {
  for (const ExpectedCanLayout& layout : kCanLayouts) {
    SCOPED_TRACE(layout.name);
    CVarnexDemoPacketTraffic& packet = AddCanPacket(layout.busFormat);
    ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
    ExpectFreshLayout(packet, layout);
  }
}

TEST_F(CanTrafficTest, ASecondBeginAcquisitionStartsEveryRecordAgain) {
  // All switches are on so that frames, counters and statistic records have all moved away from
  // their prepared state before the second start.
  StoreSwitches(m_module, AllSwitches(true));
  for (const ExpectedCanLayout& layout : kCanLayouts) {
    SCOPED_TRACE(layout.name);
    CVarnexDemoPacketTraffic& packet = AddCanPacket(layout.busFormat);
    ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
    // Twelve periods with an event in each: the counters run, a statistic record has gone out.
    for (int n = 0; n < 12; ++n) {
      // The draw lies 75 above the range, so it must be reduced to 75, a data event row. The event
      // then takes a channel draw in two-channel layouts and a DLC draw. If the reduction were
      // missing, these later draws would not be used up and the Left() check below would fail.
      ScriptedDraws::Push(kEventDrawRange + 75);
      if (layout.twoChannels) ScriptedDraws::Push(n);
      ScriptedDraws::Push(3);
      RunPeriod(packet);
    }
    ASSERT_EQ(ScriptedDraws::Left(), 0u);
    // Byte 2 of the periodic frame carries the period counter. The check makes sure there is
    // something to reset, as otherwise the comparison after the second start would prove little.
    ASSERT_EQ(packet.GetPeriodicFrame1()[2], 12);
    ASSERT_EQ(packet.BeginAcquisition(5000), S_OK);
    EXPECT_EQ(packet.GetNextTimeStamp(), 5000);
    ExpectFreshLayout(packet, layout);
  }
}

// Draw 999 selects no event, so each period consists of the pair alone. The 300 periods pass the
// wrap of the one-byte counter: period 255 sends 255, period 256 sends 0 and period 300 sends 44.
TEST_F(CanTrafficTest, TheNthPeriodSendsThePeriodicPairWithCounterNAtTAndTPlusOne) {
  StoreSwitches(m_module, SwitchesOn({DATA_FRAMES}));
  for (const ExpectedCanLayout& layout : kCanLayouts) {
    SCOPED_TRACE(layout.name);
    CVarnexDemoPacketTraffic& packet = AddCanPacket(layout.busFormat);
    const int64_t start = 123456;
    ASSERT_EQ(packet.BeginAcquisition(start), S_OK);
    ScriptedDraws::Repeat(999);
    for (int n = 1; n <= 300; ++n) {
      // The first period is due at the start time itself, hence n - 1. Period 3 is due at 123456 +
      // 20 = 123476, and its second frame is stamped 123477.
      const int64_t t = start + (n - 1) * 10;
      const std::vector<TrafficRecord> sent = RunPeriod(packet);
      ASSERT_EQ(sent.size(), 2u) << n;
      const auto counter = static_cast<uint8_t>(n % 256);
      EXPECT_EQ(sent[0].packetId, 42u);
      EXPECT_EQ(sent[0].timeStamp, t) << n;
      EXPECT_BYTES(sent[0].bytes, CanPeriodicFrame1(layout, counter));
      EXPECT_EQ(sent[1].packetId, 42u);
      EXPECT_EQ(sent[1].timeStamp, t + 1) << n;
      EXPECT_BYTES(sent[1].bytes, CanPeriodicFrame2(layout, counter));
      // EXPECT_BYTES does not end the test, so this stops at the first bad period instead of
      // reporting the same fault up to 300 times.
      ASSERT_FALSE(HasFailure()) << "period " << n;
    }
    EXPECT_EQ(ScriptedDraws::Taken(), 300u);  // one draw per period
    // The draw script outlives the packet, so the repetition and the count are reset here. Without
    // that the next layout would start from 300 draws taken and fail the check above.
    ScriptedDraws::StopRepeating();
    ScriptedDraws::ResetCount();
  }
}

TEST_F(CanTrafficTest, ProcessBeforeTheDueTimeSendsAndDrawsNothing) {
  StoreSwitches(m_module, AllSwitches(true));
  CVarnexDemoPacketTraffic& packet = AddCanPacket(BUS_FORMAT_CAN_DUAL);
  ASSERT_EQ(packet.BeginAcquisition(1000), S_OK);
  EXPECT_EQ(packet.Process(999), 1000);
  EXPECT_EQ(packet.Process(-5), 1000);
  // The smallest value catches a due check written as a subtraction, since INT64_MIN - 1000
  // overflows. The early calls must return the unchanged due time and leave the draws alone, or
  // the later sequence of events would shift.
  EXPECT_EQ(packet.Process(INT64_MIN), 1000);
  EXPECT_TRUE(Traffic().Records().empty());
  EXPECT_EQ(ScriptedDraws::Taken(), 0u);
  // Equality counts as due.
  ScriptedDraws::Push(kDrawNoEvent);
  EXPECT_EQ(packet.Process(1000), 1010);
  EXPECT_EQ(Traffic().Records().size(), 2u);
}

// Each call handles at most one period and returns the next due time. A caller that is late
// therefore has to call again until the returned time lies after its own.
TEST_F(CanTrafficTest, ALateCallCatchesUpOnePeriodPerCall) {
  StoreSwitches(m_module, SwitchesOn({DATA_FRAMES}));
  CVarnexDemoPacketTraffic& packet = AddCanPacket(BUS_FORMAT_CAN_FD);
  ASSERT_EQ(packet.BeginAcquisition(1000), S_OK);
  ScriptedDraws::Push({kDrawNoEvent, kDrawNoEvent, kDrawNoEvent});
  const int64_t now = 1025;  // 2.5 periods late
  EXPECT_EQ(packet.Process(now), 1010);
  EXPECT_EQ(packet.Process(now), 1020);
  EXPECT_EQ(packet.Process(now), 1030);
  // The due time 1030 is now later than 1025, so the fourth call does nothing. That is why three
  // draws are enough for four calls.
  EXPECT_EQ(packet.Process(now), 1030);
  std::vector<int64_t> stamps;
  for (const TrafficRecord& record : Traffic().Records()) stamps.push_back(record.timeStamp);
  // Stamps come from the due time of each period and not from the time passed in, so no record
  // carries 1025 although all of them were sent then.
  EXPECT_EQ(stamps, (std::vector<int64_t>{1000, 1001, 1010, 1011, 1020, 1021}));
  EXPECT_EQ(ScriptedDraws::Taken(), 3u);
}

TEST_F(CanTrafficTest, WithAllSwitchesOffEachPeriodDrawsOnceAndSendsNothing) {
  StoreSwitches(m_module, AllSwitches(false));
  for (const ExpectedCanLayout& layout : kCanLayouts) {
    SCOPED_TRACE(layout.name);
    CVarnexDemoPacketTraffic& packet = AddCanPacket(layout.busFormat);
    ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
    // Each layout counts its draws from zero, because the count would otherwise include those of
    // the layouts before it.
    ScriptedDraws::ResetCount();
    int n = 0;
    // Rows of every switch, and 20 periods so that a statistic record would be due twice.
    for (int r : {0, 4, 10, 25, 35, 42, 47, 55, 75, 99, 7, 100, 999, 0, 11, 20, 30, 45, 50, 70}) {
      ++n;
      ScriptedDraws::Push(r);
      EXPECT_TRUE(RunPeriod(packet).empty()) << r;
      // The row is drawn before its switch is looked at, and a switched-off row takes no channel
      // or DLC draw. Exactly one draw per period must remain, even for rows such as 20 and 55 that
      // need more when they are switched on.
      EXPECT_EQ(ScriptedDraws::Taken(), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(packet.GetNextTimeStamp(), 200);
    // Nothing was counted but the periods, which are not counted either with statistics off.
    ExpectFreshLayout(packet, layout);
  }
}

// The first list holds rows that give no data event here: those up to 49 belong to other switches,
// and 100 and above mean no event. The second list covers 50 to 99 with both edges, so 49 against
// 50 and 99 against 100 fix the limits of the data rows.
TEST_F(CanTrafficTest, WithOnlyDataFramesOnDataEventsFollowThePair) {
  StoreSwitches(m_module, SwitchesOn({DATA_FRAMES}));
  CVarnexDemoPacketTraffic& packet = AddCanPacket(BUS_FORMAT_CAN);
  ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
  for (int r : {0, 4, 10, 25, 35, 42, 47, 49, 100, 999}) {
    ScriptedDraws::Push(r);
    EXPECT_EQ(RunPeriod(packet).size(), 2u) << r;
  }
  for (int r : {50, 69, 70, 99}) {
    // A one-channel data event takes two draws, the row and then the DLC. There is no channel draw
    // between them as in the two-channel layouts.
    ScriptedDraws::Push({r, 3});
    const std::vector<TrafficRecord> sent = RunPeriod(packet);
    ASSERT_EQ(sent.size(), 3u) << r;
    EXPECT_EQ(sent[2].bytes[0], CAN_FRAME_KIND_DATA);
    EXPECT_EQ(sent[2].timeStamp, sent[0].timeStamp + 1);
  }
  EXPECT_EQ(ScriptedDraws::Left(), 0u);
}

// One-channel layout, data frames and statistics on. The tenth period sends the record at
// t + 1 after the pair, with that period's pair counted but not its event, then clears it.
TEST_F(CanTrafficTest, TheOneChannelStatisticRecordGoesOutEveryTenthPeriodAndIsCleared) {
  StoreSwitches(m_module, SwitchesOn({DATA_FRAMES, STATISTIC_FRAMES}));
  for (uint16_t busFormat : {BUS_FORMAT_CAN, BUS_FORMAT_CAN_FD}) {
    const ExpectedCanLayout& layout = CanLayout(busFormat);
    SCOPED_TRACE(layout.name);
    CVarnexDemoPacketTraffic& packet = AddCanPacket(busFormat);
    ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
    const uint8_t kind = CAN_FRAME_KIND_STATISTIC | layout.Flag();
    // Twenty periods give two records. The second one shows the clearing, because without it the
    // record would hold 40 standard frames and 20 periods instead of 20 and 10.
    for (int n = 1; n <= 20; ++n) {
      const bool dataEvent = n == 2 || n == 5 || n == 10;
      ScriptedDraws::Push(dataEvent ? 55 : (n == 7 ? 25 : kDrawNoEvent));  // 25: transmit, switched off
      if (dataEvent) ScriptedDraws::Push(1);
      const std::vector<TrafficRecord> sent = RunPeriod(packet);
      const int64_t t = (n - 1) * 10;
      // The pair gives 2 records, every tenth period adds the statistic record and a data event
      // adds one more. Period 10 has all of them and sends 4, period 20 has no event and sends 3.
      const std::size_t expected = 2 + (n % 10 == 0 ? 1 : 0) + (dataEvent ? 1 : 0);
      ASSERT_EQ(sent.size(), expected) << n;
      if (n % 10 == 0) {
        // In the first record the data events of periods 2 and 5; in the second that of period 10.
        const uint16_t extended = n == 10 ? 2 : 1;
        EXPECT_BYTES(sent[2].bytes,
                     Concat({{kind, 8}, Le16(20), Le16(0), Le16(extended), Le16(0), Le16(0), Le16(0), Le16(10)}));
        EXPECT_EQ(sent[2].timeStamp, t + 1);
      }
      if (dataEvent) {
        EXPECT_EQ(sent.back().bytes[0], CAN_FRAME_KIND_DATA | layout.Flag());
        EXPECT_EQ(sent.back().timeStamp, t + 1);
      }
      const Bytes now = StatisticsOf(packet, 0);
      // The live record is read after each period, so the value drops to 0 at periods 10 and 20.
      // After period 13 it holds 3 periods and 2 * 3 = 6 standard frames.
      EXPECT_EQ(ReadCounter(now, false, PERIODS), n % 10) << n;
      EXPECT_EQ(ReadCounter(now, false, STANDARD), 2 * (n % 10)) << n;
      if (n == 10) {
        // Cleared to kind, 8 and zeros before the event of period 10, which is then counted.
        EXPECT_BYTES(now, Concat({{kind, 8}, Le16(0), Le16(0), Le16(1), Zeros(8)}));
      }
    }
    EXPECT_EQ(ScriptedDraws::Left(), 0u);
  }
}

TEST_F(CanTrafficTest, TheOneChannelStatisticRecordCountsEveryKindOfEvent) {
  StoreSwitches(m_module, AllSwitches(true));
  CVarnexDemoPacketTraffic& packet = AddCanPacket(BUS_FORMAT_CAN);
  ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
  // r of periods 1 to 10 (the DLC draws 0 where a row draws one).
  const int draws[10] = {4, 10, 20, 35, 42, 47, 60, 0, 11, 4};
  for (int n = 1; n <= 10; ++n) {
    const int r = draws[n - 1];
    ScriptedDraws::Push(r);
    // Only the transmit and data rows draw a DLC. The remote, error and status rows take the row
    // draw alone, so a DLC pushed for them would be read as the row of the next period.
    if (r == 20 || r == 35 || r == 60) ScriptedDraws::Push(0);
    const std::vector<TrafficRecord> sent = RunPeriod(packet);
    // Each period sends an event, including period 8 with row 0. That event is delivered but
    // raises none of the seven counters, so the expected counters below do not mention it.
    ASSERT_EQ(sent.size(), n == 10 ? 4u : 3u) << n;
    if (n == 10) {
      EXPECT_BYTES(sent[2].bytes, Concat({{0x20, 8},
                                          Le16(20 + 1),  // the pairs and the transmit event 20
                                          Le16(1),       // remote 42
                                          Le16(2),       // transmit 35, data 60
                                          Le16(1),       // remote 47
                                          Le16(2),       // errors 10 and 11
                                          Le16(1),       // status 0x700 of period 1 (that of period 10 comes later)
                                          Le16(10)}));
    }
  }
  // The status event of period 10 follows the clearing, so it is the single count left in the new
  // record. The ten zeros are the five counters before it.
  EXPECT_BYTES(StatisticsOf(packet, 0), Concat({{0x20, 8}, Zeros(10), Le16(1), Le16(0)}));
}

// Two-channel layout, data frames and statistics on: the channel 0 record, then the channel 1
// record, each with standard frames 10 and period counter 10; events are counted on their drawn channel.
TEST_F(CanTrafficTest, TheTwoChannelStatisticRecordsGoOutEveryTenthPeriodChannel0First) {
  StoreSwitches(m_module, SwitchesOn({DATA_FRAMES, STATISTIC_FRAMES}));
  for (uint16_t busFormat : {BUS_FORMAT_CAN_DUAL, BUS_FORMAT_CAN_FD_DUAL}) {
    const ExpectedCanLayout& layout = CanLayout(busFormat);
    SCOPED_TRACE(layout.name);
    CVarnexDemoPacketTraffic& packet = AddCanPacket(busFormat);
    ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
    const uint8_t kind = CAN_FRAME_KIND_STATISTIC | layout.Flag();
    for (int n = 1; n <= 20; ++n) {
      // Data events: period 3 on channel 1, period 6 on channel 0, period 10 on channel 1.
      const int channel = n == 6 ? 0 : 1;
      const bool dataEvent = n == 3 || n == 6 || n == 10;
      ScriptedDraws::Push(dataEvent ? 90 : kDrawNoEvent);
      // The channel draw is pushed 2 too high on purpose: 2 and 3 must be reduced to channels 0
      // and 1. The order is row, channel, DLC.
      if (dataEvent) ScriptedDraws::Push({channel + 2, 14});
      const std::vector<TrafficRecord> sent = RunPeriod(packet);
      const int64_t t = (n - 1) * 10;
      // Period 10 sends the pair, two statistic records and the event, 5 in all. Period 20 has no
      // event and sends 4.
      ASSERT_EQ(sent.size(), 2u + (n % 10 == 0 ? 2 : 0) + (dataEvent ? 1 : 0)) << n;
      if (n % 10 == 0) {
        const uint16_t extended0 = n == 10 ? 1 : 0;
        // Both records show 1 for different reasons. The event of period 10 comes after that
        // period's records were sent and cleared, so it first appears in the record of period 20.
        const uint16_t extended1 = n == 10 ? 1 : 1;  // period 3, then period 10
        EXPECT_BYTES(sent[2].bytes,
                     Concat({{kind}, Le16(10), Le16(0), Le16(extended0), Le16(0), Le16(0), {0}, Le16(0), Le16(10)}));
        EXPECT_BYTES(sent[3].bytes,
                     Concat({{kind}, Le16(10), Le16(0), Le16(extended1), Le16(0), Le16(0), {1}, Le16(0), Le16(10)}));
        EXPECT_EQ(sent[2].timeStamp, t + 1);
        EXPECT_EQ(sent[3].timeStamp, t + 1);
      }
      if (dataEvent) {
        EXPECT_EQ(sent.back().bytes[layout.ChannelOffset()], channel);
        // The DLC draw is reduced by a modulus that depends on the layout, so the same draw of 14
        // may give different lengths in the classic and the FD layout.
        EXPECT_EQ(sent.back().bytes[1], 14 % layout.DlcModulus());
      }
    }
    // After period 20: channel 0 cleared, channel 1 cleared as well (nothing after period 20's pair).
    EXPECT_BYTES(StatisticsOf(packet, 0), FreshStatistics(layout, 0));
    EXPECT_BYTES(StatisticsOf(packet, 1), FreshStatistics(layout, 1));
    EXPECT_EQ(ScriptedDraws::Left(), 0u);
  }
}

TEST_F(CanTrafficTest, TheTwoChannelStatisticRecordsCountEveryKindOfEventOnItsChannel) {
  StoreSwitches(m_module, AllSwitches(true));
  CVarnexDemoPacketTraffic& packet = AddCanPacket(BUS_FORMAT_CAN_FD_DUAL);
  ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
  struct Draw {
    int r;
    int channel;
  };
  const Draw draws[10] = {{4, 0}, {10, 1}, {20, 1}, {35, 0}, {42, 1}, {47, 0}, {60, 1}, {4, 1}, {11, 1}, {10, 0}};
  for (int n = 1; n <= 10; ++n) {
    const Draw d = draws[n - 1];
    // In the two-channel layout every event row draws a channel, also the status and error rows.
    // The DLC draw comes third, and only for rows 20, 35 and 60.
    ScriptedDraws::Push({d.r, d.channel});
    if (d.r == 20 || d.r == 35 || d.r == 60) ScriptedDraws::Push(0);
    const std::vector<TrafficRecord> sent = RunPeriod(packet);
    ASSERT_EQ(sent.size(), n == 10 ? 5u : 3u) << n;
    if (n == 10) {
      EXPECT_BYTES(sent[2].bytes,
                   Concat({{0x60}, Le16(10), Le16(0), Le16(1), Le16(1), Le16(0), {0}, Le16(1), Le16(10)}));
      // Channel 1 counts 10 periodic frames plus the transmit event 20 as 11, then one each for
      // rows 42 and 60, and two errors for rows 10 and 11. The 1 after the channel byte is the
      // status event of period 8; that of period 1 went to channel 0.
      EXPECT_BYTES(sent[3].bytes,
                   Concat({{0x60}, Le16(11), Le16(1), Le16(1), Le16(0), Le16(2), {1}, Le16(1), Le16(10)}));
    }
  }
  // The error event of period 10 counted on channel 0 after the clearing.
  EXPECT_BYTES(StatisticsOf(packet, 0), Concat({{0x60}, Zeros(8), Le16(1), {0}, Zeros(4)}));
  EXPECT_BYTES(StatisticsOf(packet, 1), FreshStatistics(CanLayout(BUS_FORMAT_CAN_FD_DUAL), 1));
}

TEST_F(CanTrafficTest, WithStatisticsOffNothingIsSentButTheCountersRun) {
  StoreSwitches(m_module, SwitchesOn({DATA_FRAMES}));
  for (const ExpectedCanLayout& layout : kCanLayouts) {
    SCOPED_TRACE(layout.name);
    CVarnexDemoPacketTraffic& packet = AddCanPacket(layout.busFormat);
    ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
    ScriptedDraws::Repeat(999);
    // Twenty-five periods pass the tenth and the twentieth, where a record would be sent and
    // cleared if statistics were on. The full total afterwards shows that no clearing took place.
    for (int n = 1; n <= 25; ++n) ASSERT_EQ(RunPeriod(packet).size(), 2u) << n;
    for (int c = 0; c < layout.StatisticRecords(); ++c) {
      Bytes expected = FreshStatistics(layout, static_cast<uint8_t>(c));
      // The pair adds 2 per period to the single record, 25 * 2 = 50, but one frame to each record
      // of a two-channel layout, which gives 25.
      AddCounter(expected, layout.twoChannels, STANDARD, layout.twoChannels ? 25 : 50);
      EXPECT_BYTES(StatisticsOf(packet, c), expected);  // period counter 0
    }
    ScriptedDraws::StopRepeating();
  }
}

TEST_F(CanTrafficTest, WithDataFramesOffTheStatisticRecordsCountNoPairs) {
  StoreSwitches(m_module, SwitchesOn({STATISTIC_FRAMES}));
  for (const ExpectedCanLayout& layout : kCanLayouts) {
    SCOPED_TRACE(layout.name);
    CVarnexDemoPacketTraffic& packet = AddCanPacket(layout.busFormat);
    ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
    ScriptedDraws::Repeat(999);
    for (int n = 1; n <= 9; ++n) ASSERT_TRUE(RunPeriod(packet).empty()) << n;
    const std::vector<TrafficRecord> sent = RunPeriod(packet);
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(layout.StatisticRecords()));
    for (int c = 0; c < layout.StatisticRecords(); ++c) {
      Bytes expected = FreshStatistics(layout, static_cast<uint8_t>(c));
      AddCounter(expected, layout.twoChannels, PERIODS, 10);
      EXPECT_BYTES(sent[c].bytes, expected);
      // The tenth period is due at 90, and its records are stamped 91 even though no pair was sent
      // before them.
      EXPECT_EQ(sent[c].timeStamp, 91);
    }
    ScriptedDraws::StopRepeating();
  }
}

// Accepts each record and keeps nothing. The wrap test sends two frames in each of 32768 + 65536
// periods, 196608 in all, which would otherwise pile up in the recorder.
int32_t QOR_CDECL Discard(uint32_t, int32_t, const int64_t*, int32_t, const void*) { return 0; }

TEST_F(CanTrafficTest, CountersWrapFrom65535ToZero) {
  // Statistics stay off because a sent record is cleared every tenth period, and then no counter
  // could come near 65535.
  StoreSwitches(m_module, SwitchesOn({DATA_FRAMES}));
  DataCallback.store(&Discard);
  ScriptedDraws::Repeat(999);
  // One channel: the pair adds 2 to the standard frames.
  CVarnexDemoPacketTraffic& one = AddCanPacket(BUS_FORMAT_CAN);
  ASSERT_EQ(one.BeginAcquisition(0), S_OK);
  // 32767 periods of 2 frames give 65534. One more period adds 2, reaching 65536, which a 16-bit
  // counter holds as 0.
  for (int n = 0; n < 32767; ++n) one.Process(one.GetNextTimeStamp());
  EXPECT_EQ(ReadCounter(StatisticsOf(one, 0), false, STANDARD), 65534);
  one.Process(one.GetNextTimeStamp());
  EXPECT_EQ(ReadCounter(StatisticsOf(one, 0), false, STANDARD), 0);
  EXPECT_EQ(one.GetPeriodicFrame1()[2], 0);  // 32768 periods: the counter byte wrapped too
  // Two channels: 1 per channel and period; the neighbours of the counter stay untouched.
  CVarnexDemoPacketTraffic& two = AddCanPacket(BUS_FORMAT_CAN_FD_DUAL);
  ASSERT_EQ(two.BeginAcquisition(0), S_OK);
  for (int n = 0; n < 65535; ++n) two.Process(two.GetNextTimeStamp());
  EXPECT_EQ(ReadCounter(StatisticsOf(two, 1), true, STANDARD), 65535);
  // The period 65536 takes the counter from 65535 to 0. Comparing the whole record also shows that
  // no carry ran into the next counter, which starts right after it.
  two.Process(two.GetNextTimeStamp());
  for (uint8_t c = 0; c < 2; ++c) {
    EXPECT_BYTES(StatisticsOf(two, c), FreshStatistics(CanLayout(BUS_FORMAT_CAN_FD_DUAL), c));
  }
}

// Decided in the issue: every locator is null until a layout is prepared, and a packet whose bus
// format code is none of 258, 259, 264 and 265 sends nothing and only advances its due time.
TEST_F(CanTrafficTest, APacketWithoutACanFamilyBusFormatSendsNothingAndOnlyAdvances) {
  StoreSwitches(m_module, AllSwitches(true));
  // 257, 260, 263 and 266 lie directly beside the valid codes, so a range check that is one too
  // wide would be caught here.
  for (uint16_t busFormat : {0, 1, 257, 260, 263, 266, 0xFFFF}) {
    SCOPED_TRACE(busFormat);
    CVarnexDemoPacketTraffic& packet = AddCanPacket(busFormat, 100.0);
    ASSERT_EQ(packet.BeginAcquisition(500), S_OK);
    EXPECT_EQ(packet.GetNextTimeStamp(), 500);
    EXPECT_EQ(packet.GetPeriod(), 100);
    EXPECT_EQ(SwitchesOf(packet.GetSwitches()), AllSwitches(true));
    EXPECT_EQ(packet.GetPeriodicFrame1(), nullptr);
    EXPECT_EQ(packet.GetPeriodicFrame2(), nullptr);
    EXPECT_EQ(packet.GetEventFrame(), nullptr);
    EXPECT_EQ(packet.GetStatisticRecord(0), nullptr);
    ScriptedDraws::ResetCount();
    // Twelve periods go past the tenth, where a statistic record would be due. The due time must
    // still advance by the packet's own period of 100, or a caller looping until it is up to date
    // would never finish.
    for (int n = 0; n < 12; ++n) EXPECT_EQ(packet.Process(500 + 100 * n), 600 + 100 * n);
    EXPECT_TRUE(Traffic().Records().empty());
    EXPECT_EQ(ScriptedDraws::Taken(), 0u);
  }
  // A packet that had a layout loses it when its code changes to one of no layout.
  CVarnexDemoPacketTraffic& packet = AddCanPacket(BUS_FORMAT_CAN_FD);
  ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
  ASSERT_NE(packet.GetPeriodicFrame1(), nullptr);
  // The new code is followed by another BeginAcquisition, which has to drop the records of the
  // former layout and not merely skip preparing new ones. Otherwise the locators would still point
  // to FD frames.
  packet.SetBusFormat(BUS_FORMAT_FLEXRAY_DUAL);
  ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
  EXPECT_EQ(packet.GetPeriodicFrame1(), nullptr);
  EXPECT_EQ(packet.GetEventFrame(), nullptr);
  EXPECT_EQ(packet.GetStatisticRecord(0), nullptr);
  EXPECT_EQ(packet.Process(0), 10);
  EXPECT_TRUE(Traffic().Records().empty());
  EXPECT_EQ(ScriptedDraws::Taken(), 0u);
}

TEST_F(CanTrafficTest, WithoutADataCallbackNothingIsDeliveredAndTheCountersRunOn) {
  StoreSwitches(m_module, AllSwitches(true));
  DataCallback.store(nullptr);
  CVarnexDemoPacketTraffic& packet = AddCanPacket(BUS_FORMAT_CAN);
  ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
  ScriptedDraws::Repeat(999);
  for (int n = 0; n < 15; ++n) packet.Process(packet.GetNextTimeStamp());
  EXPECT_EQ(packet.GetPeriodicFrame1()[2], 15);
  // The record is cleared at the tenth period even though nobody received it. Only the pairs of
  // periods 11 to 15 remain, 5 * 2 = 10, while the frame counter has run on to 15.
  EXPECT_EQ(ReadCounter(StatisticsOf(packet, 0), false, STANDARD), 10);
  EXPECT_EQ(packet.GetNextTimeStamp(), 150);
}

}  // namespace
