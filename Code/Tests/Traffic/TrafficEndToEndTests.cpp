// One CAN FD two-channel traffic packet and one FlexRay packet, loaded from a configuration file and
// acquired with the real clock, real timers and the real rand. Only what arrived is checked, never how
// long anything took: every record is well-formed for its layout, the periods follow one another
// without a gap, and the periodic counters step by one.
#include "Driver/EntryPoints.h"
#include "TrafficTestSupport.h"

namespace {

constexpr uint32_t kCanId = 3;
constexpr uint32_t kFlexRayId = 5;

constexpr const char* kConfiguration = R"({
  "format": "RtQorConfiguration", "version": 1,
  "systems": [
    {
      "driver": "44454D4F-0001-151A-4445-4D4F2D514F52", "kind": 16, "type": 1, "id": 1, "name": "Bus traffic",
      "children": [
        { "kind": 33, "type": 3, "id": 2, "name": "CAN FD",
          "parameters": { "errorFrames": true, "remoteFrames": true, "dataFrames": true, "statusFrames": true,
                          "statisticFrames": true, "transmitFrames": true },
          "children": [ { "kind": 48, "type": 7, "id": 3, "name": "CAN FD dual", "sampleRate": 1000.0,
                          "busFormat": 265 } ] },
        { "kind": 33, "type": 4, "id": 4, "name": "FlexRay",
          "children": [ { "kind": 48, "type": 9, "id": 5, "name": "FlexRay", "sampleRate": 1000.0,
                          "busFormat": 266 } ] }
      ]
    }
  ]
})";

class TrafficEndToEndTest : public TrafficTest {
 protected:
  void SetUp() override {
    TrafficTest::SetUp();
    ScriptedDraws::Uninstall();  // the plug-in's own rand
    // The real clock at its own frequency and real timers; only the hardware steps' waits are skipped.
    QorTest::Reset();
    QorTest::RecordSleeps(true);
    Traffic().SetLengthRule([](uint32_t packetId, const uint8_t* record) -> std::size_t {
      if (packetId == kFlexRayId) return 272;
      return record[0] == 0x60 ? 16 : 72;
    });
  }
};

bool Within(uint32_t value, uint32_t low, uint32_t high) { return value >= low && value <= high; }

// The event frame of the CAN FD two-channel layout: what each kind of event writes ; the
// fields an event keeps are only checked for their range.
void ExpectCanFdDualEvent(const Bytes& e) {
  const uint32_t id = Load32(e, 68);
  const uint32_t r = Load32(e, 2);
  EXPECT_EQ(e[66], 0);
  EXPECT_LE(e[67], 1);
  EXPECT_LE(e[1], 14);  // drawn below 15, or 0 from BeginAcquisition
  const bool knownId = id == 0 || Within(id, 20, 29) || Within(id, 40, 44) ||
                       Within(id, 0x80000000u + 30, 0x80000000u + 39) ||
                       Within(id, 0x80000000u + 45, 0x80000000u + 49) || id == 0x80000050u || id == 0x80000070u;
  EXPECT_TRUE(knownId) << std::hex << id;
  switch (e[0]) {
    case CAN_FRAME_KIND_STATUS | CAN_FRAME_KIND_FD_FLAG: {  // status: the code in data bytes 0 and 1
      const uint16_t code = Load16(e, 2);
      EXPECT_TRUE(code == 1 || code == 2 || code == 4 || code == 8 || code == 0x700 || code == 0xF000) << code;
      break;
    }
    case CAN_FRAME_KIND_DATA | CAN_FRAME_KIND_FD_FLAG:  // data
      if (id == 0x80000050u) {
        EXPECT_TRUE(Within(r, 50, 69)) << r;
      } else {
        EXPECT_EQ(id, 0x80000070u);
        EXPECT_TRUE(Within(r, 70, 99)) << r;
        EXPECT_EQ(e[6], 0);
      }
      break;
    case CAN_FRAME_KIND_TRANSMIT | CAN_FRAME_KIND_FD_FLAG:  // transmit
      if (id < 0x80000000u) {
        EXPECT_TRUE(Within(id, 20, 29));
        EXPECT_EQ(r, id);
        EXPECT_EQ(Load32(e, 6), id);
      } else {
        EXPECT_TRUE(Within(id, 0x80000000u + 30, 0x80000000u + 39));
        EXPECT_EQ(r, id - 0x80000000u);
      }
      break;
    case CAN_FRAME_KIND_ERROR | CAN_FRAME_KIND_FD_FLAG:  // error: writes nothing but the kind and the channel
      break;
    case CAN_FRAME_KIND_REMOTE | CAN_FRAME_KIND_FD_FLAG:  // remote
      EXPECT_TRUE(Within(id, 40, 44) || Within(id, 0x80000000u + 45, 0x80000000u + 49)) << std::hex << id;
      break;
    default:
      ADD_FAILURE() << "frame kind " << int{e[0]};
  }
}

void ExpectFlexRayEvent(const Bytes& e) {
  EXPECT_LE(e[1], 251);
  EXPECT_LE(e[261], 1);
  for (std::size_t at : {256u, 257u, 260u}) EXPECT_EQ(e[at], 0) << at;
  for (std::size_t at = 262; at < 272; ++at) EXPECT_EQ(e[at], 0) << at;
  const uint16_t id = Load16(e, 258);
  const uint32_t r = Load32(e, 2);
  if (e[0] == FLEXRAY_FRAME_KIND_TRANSMIT) {
    EXPECT_TRUE(Within(id, 20, 39)) << id;
    EXPECT_EQ(r, id);
    if (id <= 29) {
      EXPECT_EQ(Load32(e, 6), id);
    }
  } else {
    ASSERT_EQ(e[0], FLEXRAY_FRAME_KIND_DATA);
    if (id == 0x50) {
      EXPECT_TRUE(Within(r, 50, 69)) << r;
    } else {
      EXPECT_EQ(id, 0x70);
      EXPECT_TRUE(Within(r, 70, 99)) << r;
      EXPECT_EQ(e[6], 0);
    }
  }
}

std::size_t PeriodsIn(const std::vector<TrafficRecord>& records, std::size_t frameSize, std::size_t idOffset,
                      uint32_t periodicId) {
  std::size_t periods = 0;
  for (const TrafficRecord& record : records) {
    if (record.bytes.size() != frameSize || record.bytes[0] == 0x60) continue;
    const uint32_t id = frameSize == 272 ? Load16(record.bytes, idOffset) : Load32(record.bytes, idOffset);
    periods += record.bytes[1] == (frameSize == 272 ? 8 : 15) && id == periodicId ? 1 : 0;
  }
  return periods;
}

TEST_F(TrafficEndToEndTest, ACanFdDualAndAFlexRayPacketDeliverWellFormedRecordsPeriodAfterPeriod) {
  TempDirectory directory;
  const WideString path = ToWide(directory.WriteFile("traffic.json", kConfiguration));
  ASSERT_EQ(InitHardware(path.c_str(), 0), S_OK);
  ASSERT_EQ(PrepareAcquisition(0), S_OK);
  const CNode* system = g_configuration.GetChildNode(0);
  ASSERT_NE(system, nullptr);
  const auto& can = dynamic_cast<const CVarnexDemoPacketTraffic&>(*system->GetChildNode(0)->GetChildNode(0));
  const auto& flexRay = dynamic_cast<const CVarnexDemoPacketTrafficFlexRay&>(*system->GetChildNode(1)->GetChildNode(0));
  ASSERT_EQ(can.GetId(), kCanId);
  ASSERT_EQ(flexRay.GetId(), kFlexRayId);
  ASSERT_EQ(CQorNode::GetTimeStampFrequency(), 10000000.0);
  const int64_t period = 100000;  // 10,000,000 / 1000 * 10: 10 ms
  ASSERT_EQ(can.GetPeriod(), period);
  ASSERT_EQ(flexRay.GetPeriod(), period);
  const int64_t start = can.GetNextTimeStamp();
  ASSERT_EQ(flexRay.GetNextTimeStamp(), start);

  ASSERT_EQ(StartAcquisition(0), S_OK);
  // Long enough for three statistic cycles.
  constexpr std::size_t kPeriods = 31;
  const bool canDone = Traffic().WaitUntil(
      kCanId, [](const std::vector<TrafficRecord>& records) { return PeriodsIn(records, 72, 68, 0x10) >= kPeriods; });
  const bool flexRayDone = Traffic().WaitUntil(kFlexRayId, [](const std::vector<TrafficRecord>& records) {
    return PeriodsIn(records, 272, 258, 12) >= kPeriods;
  });
  ASSERT_EQ(StopAcquisition(0), S_OK);
  ASSERT_EQ(FinishAcquisition(0), S_OK);
  ASSERT_TRUE(canDone);
  ASSERT_TRUE(flexRayDone);

  const ExpectedCanLayout& layout = CanLayout(BUS_FORMAT_CAN_FD_DUAL);
  {
    SCOPED_TRACE("CAN FD two channels");
    const std::vector<TrafficRecord> records = Traffic().RecordsOf(kCanId);
    std::size_t i = 0;
    int64_t k = 0;
    for (; i < records.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "period " << k + 1);
      const int64_t t = start + k * period;
      const auto counter = static_cast<uint8_t>((k + 1) % 256);
      // The pair: frame 1 at t, frame 2 at t + 1 (the acquisition may have stopped between them).
      ASSERT_EQ(records[i].timeStamp, t);
      EXPECT_BYTES(records[i].bytes, CanPeriodicFrame1(layout, counter));
      if (++i == records.size()) break;
      ASSERT_EQ(records[i].timeStamp, t + 1);
      EXPECT_BYTES(records[i].bytes, CanPeriodicFrame2(layout, counter));
      ++i;
      // Every tenth period the two statistic records, channel 0 first.
      if ((k + 1) % 10 == 0) {
        for (uint8_t channel = 0; channel < 2 && i < records.size(); ++channel, ++i) {
          const Bytes& s = records[i].bytes;
          ASSERT_EQ(s.size(), 16u);
          EXPECT_EQ(records[i].timeStamp, t + 1);
          EXPECT_EQ(s[0], 0x60);
          EXPECT_EQ(s[11], channel);
          EXPECT_EQ(ReadCounter(s, true, PERIODS), 10);
          EXPECT_GE(ReadCounter(s, true, STANDARD), 10);  // the pairs, and transmit events 20 to 29
        }
      }
      // At most one event, at t + 1.
      if (i < records.size() && records[i].timeStamp == t + 1) {
        ASSERT_EQ(records[i].bytes.size(), 72u);
        ExpectCanFdDualEvent(records[i].bytes);
        ++i;
      }
      ASSERT_FALSE(HasFailure());
    }
    EXPECT_GE(k, static_cast<int64_t>(kPeriods) - 1);
  }
  {
    SCOPED_TRACE("FlexRay with random channel");
    const std::vector<TrafficRecord> records = Traffic().RecordsOf(kFlexRayId);
    std::size_t i = 0;
    int64_t k = 0;
    for (; i < records.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "period " << k + 1);
      const int64_t t = start + k * period;
      const auto counter = static_cast<uint8_t>((k + 1) % 256);
      ASSERT_EQ(records[i].timeStamp, t);
      EXPECT_BYTES(records[i].bytes, FlexRayFrame(FLEXRAY_FRAME_KIND_DATA, 8, 12, 0, counter));
      if (++i == records.size()) break;
      ASSERT_EQ(records[i].timeStamp, t + 1);
      EXPECT_BYTES(records[i].bytes, FlexRayFrame(FLEXRAY_FRAME_KIND_DATA, 4, 13, 1, counter));
      ++i;
      if (i < records.size() && records[i].timeStamp == t + 1) {
        ExpectFlexRayEvent(records[i].bytes);
        ++i;
      }
      ASSERT_FALSE(HasFailure());
    }
    EXPECT_GE(k, static_cast<int64_t>(kPeriods) - 1);
  }
}

}  // namespace
