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

INSTANTIATE_TEST_SUITE_P(BothOutputs, OutputTest, testing::Values(PACKET_TYPE_ANALOG_OUT, PACKET_TYPE_DIGITAL_OUT));

}  // namespace
