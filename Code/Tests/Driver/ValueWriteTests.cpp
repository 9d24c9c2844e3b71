/*
 * Writes values to packets through SetPacketValue, as a host does, and checks both the stored bits
 * and the samples delivered later. The fixture builds one system with a sawtooth at index 0 and an
 * analog output at index 1, and that order matters where two packets share an identifier. A write
 * replaces the whole 8-byte value: shorter input is filled up with zeros, and refused input leaves
 * the old value in place.
 */
#include "DriverTestSupport.h"

namespace {

class ValueWriteTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    CVarnexDemoSystem& system = AddTestSystem({Sawtooth(10), AnalogOut(10)});
    sawtooth = &PacketOf(system, 0);
    output = &PacketOf(system, 1);
    output->SetDataDirection(ET_DATA_DIRECTION_OUTPUT);
  }
  // The cast isn't checked at run time, so the packet passed in must really be a
  // CVarnexDemoPacketNumber.
  uint64_t ValueOf(CVarnexDemoPacket& packet) {
    return static_cast<CVarnexDemoPacketNumber&>(packet).GetValueBits();
  }
  CVarnexDemoPacket* sawtooth = nullptr;
  CVarnexDemoPacket* output = nullptr;
};

struct WriteCase {
  uint16_t length;
  std::vector<uint8_t> bytes;
  HRESULT result;
  uint64_t stored;
};

TEST_F(ValueWriteTest, TheHostsBytesArriveZeroExtendedAndLongerValuesAreRefused) {
  const WriteCase cases[] = {
      {0, {}, S_OK, 0},
      {2, {0x34, 0x12}, S_OK, 0x1234},
      {8, {1, 2, 3, 4, 5, 6, 7, 8}, S_OK, 0x0807060504030201ull},
      {9, {1, 2, 3, 4, 5, 6, 7, 8, 9}, E_FAIL, 0x0807060504030201ull},
  };
  // The rows share one packet and run in order: the refused 9-byte row expects the value the
  // 8-byte row stored. Bytes arrive lowest first, so 0x34, 0x12 reads back as 0x1234.
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(SetPacketValue(output->GetId(), 0, 0, c.length, c.bytes.data()), c.result);
    EXPECT_EQ(ValueOf(*output), c.stored);
  }
  // A length without bytes is refused, and nothing is written.
  EXPECT_EQ(SetPacketValue(output->GetId(), 0, 0, 3, nullptr), E_FAIL);
  EXPECT_EQ(ValueOf(*output), 0x0807060504030201ull);
  // A null pointer is accepted when the length is 0, and the write still happens: it clears all 8
  // bytes.
  EXPECT_EQ(SetPacketValue(output->GetId(), 0, 0, 0, nullptr), S_OK);
  EXPECT_EQ(ValueOf(*output), 0u);
}

TEST_F(ValueWriteTest, ThePacketDecidesAndUnknownIdentifiersAreRefused) {
  const uint8_t bytes[1] = {1};
  EXPECT_EQ(SetPacketValue(sawtooth->GetId(), 0, 0, 1, bytes), E_FAIL);
  EXPECT_EQ(SetPacketValue(0xDEADBEEF, 0, 0, 1, bytes), E_FAIL);
  output->SetActive(FALSE);  // an inactive packet of an active system is still found
  EXPECT_EQ(SetPacketValue(output->GetId(), 0, 0, 1, bytes), S_OK);
}

TEST_F(ValueWriteTest, TheFirstOfTwoPacketsWithOneIdentifierIsWritten) {
  CVarnexDemoSystem& later = AddTestSystem({AnalogOut(10)});
  CVarnexDemoPacket& twin = PacketOf(later, 0);
  twin.SetDataDirection(ET_DATA_DIRECTION_OUTPUT);
  // The twin sits in the system added later, so a search in tree order meets the fixture's output
  // first.
  QorTest::SetNodeId(twin, output->GetId());
  const uint8_t bytes[1] = {9};
  EXPECT_EQ(SetPacketValue(output->GetId(), 0, 0, 1, bytes), S_OK);
  EXPECT_EQ(ValueOf(*output), 9u);
  EXPECT_EQ(ValueOf(twin), 0u);
  // The first match decides, also when it refuses.
  QorTest::SetNodeId(*sawtooth, output->GetId());
  // The sawtooth stands before the output and now has the same identifier. The search ends at its
  // refusal and doesn't try the output, which would have accepted the byte.
  EXPECT_EQ(SetPacketValue(output->GetId(), 0, 0, 1, bytes), E_FAIL);
}

TEST_F(ValueWriteTest, WritesReachThePacketBeforeDuringAndAfterAnAcquisition) {
  const uint8_t before[2] = {0x34, 0x12};
  ASSERT_EQ(SetPacketValue(output->GetId(), 0, 0, 2, before), S_OK);
  ASSERT_EQ(PrepareAcquisition(0), S_OK);
  ASSERT_EQ(StartAcquisition(0), S_OK);
  // Delivers the first sample at the start time, before the second write, so it must still carry
  // 0x34, 0x12.
  FireAllTimers();
  const uint8_t during[1] = {0x56};
  ASSERT_EQ(SetPacketValue(output->GetId(), 0, 0, 1, during), S_OK);
  // One full period makes exactly one more sample due, which gives the two expected below.
  QorTest::AdvanceTimeStamp(output->GetPeriod());
  FireAllTimers();
  ASSERT_EQ(StopAcquisition(0), S_OK);
  const uint8_t after[1] = {0x78};
  ASSERT_EQ(SetPacketValue(output->GetId(), 0, 0, 1, after), S_OK);
  const auto samples = Host().RecordsOf(output->GetId());
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0].bytes, (std::vector<uint8_t>{0x34, 0x12, 0, 0, 0, 0, 0, 0}));
  // The one-byte write also cleared the 0x12 left in byte 1 by the earlier two-byte write.
  EXPECT_EQ(samples[1].bytes, (std::vector<uint8_t>{0x56, 0, 0, 0, 0, 0, 0, 0}));
  // And the next acquisition starts with it.
  ASSERT_EQ(PrepareAcquisition(0), S_OK);
  ASSERT_EQ(StartAcquisition(0), S_OK);
  FireAllTimers();
  // Takes the newest record, so samples kept from the first acquisition can't satisfy the check.
  EXPECT_EQ(Host().RecordsOf(output->GetId()).back().bytes[0], 0x78);
}

}  // namespace
