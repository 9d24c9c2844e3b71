/*
 * Checks that output packets report the value last written, and that a write is refused without
 * the output direction. Each TEST_P runs for the analog and the digital output, both handled
 * through CVarnexDemoPacketNumber. One test replaces DataCallback with its own function, which
 * writes to the packet while a sample is being handed over.
 */
#include <cstring>

#include "PacketTestSupport.h"
#include "Packets/VarnexDemoPacketAnalogOut.h"
#include "Packets/VarnexDemoPacketDigitalOut.h"

namespace {

class OutputTest : public PacketTest, public testing::WithParamInterface<uint16_t> {};

TEST_P(OutputTest, ReportsZeroUntilWrittenThenTheWrittenBytesAcrossAcquisitions) {
  auto output = Output<CVarnexDemoPacketNumber>(GetParam());
  output->SetDataDirection(ET_DATA_DIRECTION_OUTPUT);
  EXPECT_EQ(SampleBits(*output, 3), std::vector<uint64_t>(3, 0));
  EXPECT_EQ(output->SetValue(0x1234), S_OK);  // the bytes 34 12 00 00 00 00 00 00
  // SampleBits begins another acquisition here, so the written value must survive
  // BeginAcquisition.
  const std::vector<uint64_t> afterWrite = SampleBits(*output, 3);
  EXPECT_EQ(afterWrite, std::vector<uint64_t>(3, 0x1234));
  EXPECT_EQ(Host().Records()[0].bytes, (std::vector<uint8_t>{0x34, 0x12, 0, 0, 0, 0, 0, 0}));
}

TEST_P(OutputTest, WithoutTheOutputDirectionAWriteIsRefusedAndTheValueKept) {
  auto output = Output<CVarnexDemoPacketNumber>(GetParam());
  output->SetDataDirection(ET_DATA_DIRECTION_OUTPUT);
  ASSERT_EQ(output->SetValue(7), S_OK);
  output->SetDataDirection(ET_DATA_DIRECTION_INPUT);
  EXPECT_EQ(output->SetValue(9), E_FAIL);
  EXPECT_EQ(SampleBits(*output, 2), std::vector<uint64_t>(2, 7));
}

// The host reads a sample while SetPacketValue may replace the value on another thread: the bytes it
// is handed are that sample's, which a write during the hand-over does not change.
CVarnexDemoPacketNumber* g_writtenDuringHandOver = nullptr;
uint64_t g_handedOver = 0;

int32_t QOR_CDECL WriteThenRead(uint32_t, int32_t, const int64_t*, int32_t, const void* value) {
  // The write comes before the read, so a pointer to the live value would show the B pattern
  // instead of the sample's A pattern.
  g_writtenDuringHandOver->SetValue(0xBBBBBBBBBBBBBBBBull);
  std::memcpy(&g_handedOver, value, sizeof g_handedOver);
  return 0;
}

TEST_P(OutputTest, AWriteDuringTheHandOverLeavesTheSampleHandedOverAsItWas) {
  auto output = Output<CVarnexDemoPacketNumber>(GetParam());
  output->SetDataDirection(ET_DATA_DIRECTION_OUTPUT);
  ASSERT_EQ(output->SetValue(0xAAAAAAAAAAAAAAAAull), S_OK);
  // The callback receives an identifier but no packet pointer, so the packet reaches it through
  // this global, which must be set before Process runs.
  g_writtenDuringHandOver = output.get();
  DataCallback.store(&WriteThenRead);
  output->SetSampleRate(1000.0, ET_RATE_UNIT_PER_SECOND);
  ASSERT_EQ(output->BeginAcquisition(0), S_OK);
  output->Process(0);
  EXPECT_EQ(g_handedOver, 0xAAAAAAAAAAAAAAAAull);
  EXPECT_EQ(output->GetValueBits(), 0xBBBBBBBBBBBBBBBBull);  // for the next sample
}

INSTANTIATE_TEST_SUITE_P(BothOutputs, OutputTest, testing::Values(PACKET_TYPE_ANALOG_OUT, PACKET_TYPE_DIGITAL_OUT));

}  // namespace
