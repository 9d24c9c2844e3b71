#include "DriverTestSupport.h"
#include "Driver/AcquisitionControl.h"

namespace {

class AcquisitionTest : public PluginTest {
 protected:
  static std::vector<int64_t> TimeStampsOf(uint32_t packetId) {
    std::vector<int64_t> stamps;
    for (const ReceivedRecord& record : HostRecorder::Instance().RecordsOf(packetId)) stamps.push_back(record.timeStamp);
    return stamps;
  }
};

struct IntervalCase {
  double rate;
  uint32_t interval;
};

TEST_F(AcquisitionTest, TheTimerIntervalFollowsTheFastestActivePacket) {
  const IntervalCase cases[] = {{2000, 1}, {1000, 1}, {700, 1}, {600, 2}, {400, 3}, {100, 10},
                                {50, 20},  {3, 333},  {1, 1000}, {0.4, 2500}, {1e-9, QOR_TIMER_MAX_INTERVAL_MS}};
  for (const IntervalCase& c : cases) {
    SCOPED_TRACE(c.rate);
    g_configuration.Clear();
    // A faster packet that is inactive does not count.
    AddTestSystem({Sawtooth(c.rate / 2), Sawtooth(c.rate), Sawtooth(5000, false)});
    ASSERT_EQ(PrepareAcquisition(0), S_OK);
    EXPECT_EQ(StartAcquisition(0), S_OK);
    ASSERT_EQ(QorTest::GetRunningTimerCount(), 1u);
    EXPECT_EQ(QorTest::GetRunningTimer(0)->GetInterval(), c.interval);
    EXPECT_EQ(StopAcquisition(0), S_OK);
    EXPECT_EQ(QorTest::GetRunningTimerCount(), 0u);
  }
}

TEST_F(AcquisitionTest, SystemsWithoutPacketsOrWithoutAnActivePacketGetNoTimer) {
  AddTestSystem({});
  CVarnexDemoSystem& inactive = AddTestSystem({Sawtooth(10, false), AnalogOut(10, false)});
  CVarnexDemoSystem& timed = AddTestSystem({Sawtooth(10)});
  ASSERT_EQ(PrepareAcquisition(0), S_OK);
  EXPECT_EQ(StartAcquisition(0), S_OK);
  ASSERT_EQ(QorTest::GetRunningTimerCount(), 1u);
  EXPECT_EQ(QorTest::GetRunningTimer(0)->GetContext(), &timed);
  EXPECT_EQ(inactive.GetActivePackets().GetSize(), 0);
}

// A host that starts without any prepare: the packets hold no start (a fresh packet is due at -1
// with a period of 1 tick and would be processed tick by tick up to now), so the start is refused,
// nothing is listed, no timer runs, and nothing is delivered.
TEST_F(AcquisitionTest, AStartWithoutAPrepareListsNothingAndStartsNoTimer) {
  CVarnexDemoSystem& first = AddTestSystem({Sawtooth(1000), AnalogOut(100)});
  CVarnexDemoSystem& second = AddTestSystem({Sawtooth(1000), Sawtooth(10)});
  QorTest::SetTimeStamp(2000000000);  // 200 s: two hundred million ticks of a packet never begun
  EXPECT_EQ(StartAcquisition(0), E_FAIL);
  EXPECT_EQ(QorTest::GetRunningTimerCount(), 0u);
  // Asserted: a tick over a listed packet that was never begun would not end.
  ASSERT_EQ(first.GetActivePackets().GetSize(), 0);
  ASSERT_EQ(second.GetActivePackets().GetSize(), 0);
  EXPECT_EQ(first.ProcessActivePackets(), S_OK);
  EXPECT_EQ(StopAcquisition(0), S_OK);
  EXPECT_TRUE(Host().Records().empty());
}

// A host that stops and starts again without a prepare: the packets hold the due times of the
// stopped acquisition, and a start would deliver every sample of the pause at once, stamped inside
// it. The stop cleared every mark, so the start is refused and nothing runs; the next prepare and
// start deliver from the new start only.
TEST_F(AcquisitionTest, AStartAfterAStopWithoutAPrepareIsRefusedAndDeliversNothingOfThePause) {
  CVarnexDemoSystem& system = AddTestSystem({Sawtooth(1000), AnalogOut(100)});
  ASSERT_EQ(PrepareAcquisition(0), S_OK);
  ASSERT_EQ(StartAcquisition(0), S_OK);
  QorTest::SetTimeStamp(20000);  // two periods of the fast packet
  FireAllTimers();
  ASSERT_EQ(StopAcquisition(0), S_OK);
  const std::size_t delivered = Host().Records().size();
  ASSERT_EQ(delivered, 4u);
  for (uint16_t i = 0; i < 2; ++i) EXPECT_FALSE(PacketOf(system, i).IsBegunByLastPrepare()) << i;

  const int64_t pauseEnd = 20000000;  // a pause of 2 s
  QorTest::SetTimeStamp(pauseEnd);
  EXPECT_EQ(StartAcquisition(0), E_FAIL);
  EXPECT_EQ(QorTest::GetRunningTimerCount(), 0u);
  FireAllTimers();
  EXPECT_EQ(Host().Records().size(), delivered);
  // A second stop, and a start after it, change nothing either.
  EXPECT_EQ(StopAcquisition(0), S_OK);
  EXPECT_EQ(StartAcquisition(0), E_FAIL);

  ASSERT_EQ(PrepareAcquisition(0), S_OK);
  ASSERT_EQ(StartAcquisition(0), S_OK);
  FireAllTimers();
  EXPECT_EQ(TimeStampsOf(system.GetPacket(0)->GetId()), (std::vector<int64_t>{0, 10000, 20000, pauseEnd}));
}

// A prepare while the timers run would rewrite the due times that the ticks read on their own
// threads: it is refused and changes nothing, neither due times nor marks nor the running timers.
// A timer of a system made inactive while it ran counts too.
TEST_F(AcquisitionTest, APrepareWhileTheTimersRunIsRefusedAndChangesNothing) {
  CVarnexDemoSystem& system = AddTestSystem({Sawtooth(1000), Sawtooth(10)});
  ASSERT_EQ(PrepareAcquisition(0), S_OK);
  ASSERT_EQ(StartAcquisition(0), S_OK);
  QorTest::SetTimeStamp(30000);
  FireAllTimers();
  const int64_t fastDue = PacketOf(system, 0).GetNextTimeStamp(), slowDue = PacketOf(system, 1).GetNextTimeStamp();
  QorTest::SetTimeStamp(35000);
  EXPECT_EQ(PrepareAcquisition(0), E_FAIL);
  EXPECT_EQ(PacketOf(system, 0).GetNextTimeStamp(), fastDue);
  EXPECT_EQ(PacketOf(system, 1).GetNextTimeStamp(), slowDue);
  EXPECT_TRUE(PacketOf(system, 0).IsBegunByLastPrepare());
  ASSERT_EQ(QorTest::GetRunningTimerCount(), 1u);
  // The refused prepare left the acquisition as it was: a second start goes on from the due times.
  EXPECT_EQ(StartAcquisition(0), S_OK);
  QorTest::SetTimeStamp(40000);
  FireAllTimers();
  EXPECT_EQ(TimeStampsOf(system.GetPacket(0)->GetId()), (std::vector<int64_t>{0, 10000, 20000, 30000, 40000}));

  system.SetActive(FALSE);
  EXPECT_EQ(PrepareAcquisition(0), E_FAIL);
  system.SetActive(TRUE);
  ASSERT_EQ(StopAcquisition(0), S_OK);
  EXPECT_EQ(PrepareAcquisition(0), S_OK);
  EXPECT_EQ(PacketOf(system, 0).GetNextTimeStamp(), 40000);
}

// A host that starts after a prepare that failed gets the samples of the packets that this prepare
// began, from its start, and nothing of the packets it did not begin: the one that refused, the ones
// after it that were never begun (due at -1), and one that an earlier prepare began (due at a time of
// that acquisition).
TEST_F(AcquisitionTest, AStartAfterAPrepareThatFailedListsOnlyThePacketsItBegan) {
  CVarnexDemoSystem& first = AddTestSystem({Sawtooth(1000), AnalogOut(100)});
  CVarnexDemoSystem& second = AddTestSystem({Sawtooth(1000), Sawtooth(10), Sawtooth(10)});
  CVarnexDemoSystem& third = AddTestSystem({Sawtooth(10)});
  QorTest::SetTimeStamp(1000);
  ASSERT_EQ(PrepareAcquisition(0), S_OK);  // begins every packet at 1000
  PacketOf(second, 1).SetSampleRate(0.0, ET_RATE_UNIT_PER_SECOND);
  const int64_t start = 1000000;
  QorTest::SetTimeStamp(start);
  ASSERT_EQ(PrepareAcquisition(0), E_FAIL);
  ASSERT_EQ(PacketOf(second, 2).GetNextTimeStamp(), 1000);  // not reached: still at the first start
  QorTest::SetTimeStamp(start + 20000);  // two periods of the fast packets
  EXPECT_EQ(StartAcquisition(0), S_OK);
  EXPECT_EQ(first.GetActivePackets().GetSize(), 2);
  ASSERT_EQ(second.GetActivePackets().GetSize(), 1);
  EXPECT_EQ(second.GetActivePackets().GetAt(0), second.GetPacket(0));
  EXPECT_EQ(third.GetActivePackets().GetSize(), 0);
  ASSERT_EQ(QorTest::GetRunningTimerCount(), 2u);
  FireAllTimers();
  EXPECT_EQ(StopAcquisition(0), S_OK);
  EXPECT_EQ(TimeStampsOf(first.GetPacket(0)->GetId()), (std::vector<int64_t>{start, start + 10000, start + 20000}));
  EXPECT_EQ(TimeStampsOf(first.GetPacket(1)->GetId()), std::vector<int64_t>{start});
  EXPECT_EQ(TimeStampsOf(second.GetPacket(0)->GetId()), (std::vector<int64_t>{start, start + 10000, start + 20000}));
  EXPECT_EQ(Host().Records().size(), 7u);

  // The next prepare that succeeds lists every packet again.
  PacketOf(second, 1).SetSampleRate(10.0, ET_RATE_UNIT_PER_SECOND);
  ASSERT_EQ(PrepareAcquisition(0), S_OK);
  ASSERT_EQ(StartAcquisition(0), S_OK);
  EXPECT_EQ(second.GetActivePackets().GetSize(), 3);
  EXPECT_EQ(third.GetActivePackets().GetSize(), 1);
  EXPECT_EQ(QorTest::GetRunningTimerCount(), 3u);
}

// A second start while the timer runs stops it first: the tick walks the list that the start refills.
TEST_F(AcquisitionTest, ASecondStartStopsTheRunningTimerBeforeItRefillsTheList) {
  CVarnexDemoSystem& system = AddTestSystem({Sawtooth(1000), Sawtooth(1000)});
  ASSERT_EQ(PrepareAcquisition(0), S_OK);
  ASSERT_EQ(StartAcquisition(0), S_OK);
  FireAllTimers();
  FireAllTimers();
  ASSERT_EQ(QorTest::GetRunningTimerCount(), 1u);
  ASSERT_EQ(system.GetTimer().GetTickCount(), 2u);
  system.GetPacket(1)->SetActive(FALSE);
  EXPECT_EQ(StartAcquisition(0), S_OK);
  // Started anew (its tick count begins again), with the list of this start.
  ASSERT_EQ(QorTest::GetRunningTimerCount(), 1u);
  EXPECT_EQ(system.GetTimer().GetTickCount(), 0u);
  EXPECT_EQ(system.GetActivePackets().GetSize(), 1);
  EXPECT_EQ(StopAcquisition(0), S_OK);
  EXPECT_EQ(QorTest::GetRunningTimerCount(), 0u);
}

TEST_F(AcquisitionTest, PrepareGivesEveryPacketOfEveryActiveSystemTheSameStart) {
  CVarnexDemoSystem& first = AddTestSystem({Sawtooth(10), Sawtooth(20, false), AnalogOut(50)});
  CVarnexDemoSystem& second = AddTestSystem({Sawtooth(1), AnalogOut(3), Sawtooth(7)});
  QorTest::SetTimeStamp(4242);
  // Every read of the clock gives a later time: a time stamp taken per packet or per system would show.
  QorTest::AdvanceOnEveryRead(1);
  EXPECT_EQ(PrepareAcquisition(0), S_OK);
  QorTest::AdvanceOnEveryRead(0);
  for (const CVarnexDemoSystem* system : {&first, &second}) {
    for (uint16_t i = 0; i < 3; ++i) EXPECT_EQ(PacketOf(*system, i).GetNextTimeStamp(), 4242) << i;
  }
  EXPECT_EQ(PacketOf(first, 0).GetPeriod(), 1000000);
}

TEST_F(AcquisitionTest, PrepareStopsAtTheFirstRefusingPacketInactiveOnesIncluded) {
  CVarnexDemoSystem& first = AddTestSystem({Sawtooth(10), Sawtooth(0, false), Sawtooth(10)});
  CVarnexDemoSystem& second = AddTestSystem({Sawtooth(10)});
  QorTest::SetTimeStamp(100);
  EXPECT_EQ(PrepareAcquisition(0), E_FAIL);
  EXPECT_EQ(PacketOf(first, 0).GetNextTimeStamp(), 100);
  EXPECT_EQ(PacketOf(first, 2).GetNextTimeStamp(), -1);
  EXPECT_EQ(PacketOf(second, 0).GetNextTimeStamp(), -1);
}

TEST_F(AcquisitionTest, ASystemThatIsNotValidAndActiveTakesNoPart) {
  CVarnexDemoSystem& idle = AddTestSystem({Sawtooth(10), AnalogOut(10)});
  CVarnexDemoSystem& running = AddTestSystem({Sawtooth(10)});
  // Started while active, then made inactive: StopAcquisition leaves its timer alone.
  ASSERT_EQ(PrepareAcquisition(0), S_OK);
  ASSERT_EQ(StartAcquisition(0), S_OK);
  ASSERT_EQ(QorTest::GetRunningTimerCount(), 2u);
  idle.SetActive(FALSE);
  EXPECT_EQ(StopAcquisition(0), S_OK);
  EXPECT_TRUE(idle.GetTimer().IsRunning());
  idle.SetActive(TRUE);
  ASSERT_EQ(StopAcquisition(0), S_OK);

  idle.SetValid(FALSE);
  const int64_t idleDue = PacketOf(idle, 0).GetNextTimeStamp();
  QorTest::SetTimeStamp(500);
  EXPECT_EQ(PrepareAcquisition(0), S_OK);
  EXPECT_EQ(PacketOf(idle, 0).GetNextTimeStamp(), idleDue);
  EXPECT_EQ(PacketOf(running, 0).GetNextTimeStamp(), 500);
  ASSERT_EQ(StartAcquisition(0), S_OK);
  ASSERT_EQ(QorTest::GetRunningTimerCount(), 1u);
  EXPECT_EQ(QorTest::GetRunningTimer(0)->GetContext(), &running);
  const uint8_t bytes[2] = {1, 2};
  PacketOf(idle, 1).SetDataDirection(ET_DATA_DIRECTION_OUTPUT);
  EXPECT_EQ(SetPacketValue(PacketOf(idle, 1).GetId(), 0, 0, 2, bytes), E_FAIL);
}

TEST_F(AcquisitionTest, AStartListsTheActivePacketsInOrderAndAStopKeepsTheList) {
  CVarnexDemoSystem& system = AddTestSystem({Sawtooth(10), Sawtooth(10, false), AnalogOut(5)});
  ASSERT_EQ(PrepareAcquisition(0), S_OK);
  ASSERT_EQ(StartAcquisition(0), S_OK);
  ASSERT_EQ(system.GetActivePackets().GetSize(), 2);
  EXPECT_EQ(system.GetActivePackets().GetAt(0), system.GetPacket(0));
  EXPECT_EQ(system.GetActivePackets().GetAt(1), system.GetPacket(2));
  ASSERT_EQ(StopAcquisition(0), S_OK);
  EXPECT_EQ(system.GetActivePackets().GetSize(), 2);
  // The next acquisition lists anew.
  system.GetPacket(1)->SetActive(TRUE);
  ASSERT_EQ(PrepareAcquisition(0), S_OK);
  ASSERT_EQ(StartAcquisition(0), S_OK);
  EXPECT_EQ(system.GetActivePackets().GetSize(), 3);
}

TEST_F(AcquisitionTest, ALateTickDeliversEveryOverduePacketSampleBeforeTheNextPacket) {
  CVarnexDemoSystem& system = AddTestSystem({Sawtooth(100), Sawtooth(100), Sawtooth(1)});
  QorTest::SetTimeStamp(1000);
  ASSERT_EQ(PrepareAcquisition(0), S_OK);
  ASSERT_EQ(StartAcquisition(0), S_OK);
  // No sample before the first tick; at it, everything due since the start: 2.5 periods of 100000 ticks.
  EXPECT_TRUE(Host().Records().empty());
  QorTest::SetTimeStamp(1000 + 250000);
  FireAllTimers();
  const uint32_t first = system.GetPacket(0)->GetId(), second = system.GetPacket(1)->GetId();
  const uint32_t slow = system.GetPacket(2)->GetId();
  std::vector<uint32_t> order;
  for (const ReceivedRecord& record : Host().Records()) order.push_back(record.packetId);
  EXPECT_EQ(order, (std::vector<uint32_t>{first, first, first, second, second, second, slow}));
  EXPECT_EQ(TimeStampsOf(first), (std::vector<int64_t>{1000, 101000, 201000}));
  // Equality counts as due; nothing is delivered twice.
  QorTest::SetTimeStamp(301000);
  FireAllTimers();
  EXPECT_EQ(TimeStampsOf(second), (std::vector<int64_t>{1000, 101000, 201000, 301000}));
  EXPECT_EQ(TimeStampsOf(slow), std::vector<int64_t>{1000});
}

}  // namespace
