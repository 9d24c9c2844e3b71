/*
 * Checks the channel that plays back doubles from a base64 text: the text is written as a
 * parameter, decoded by LoadParameters, and delivered one value per sample, starting over after
 * the last. Most tests build the packet with DataString and then call Samples or Doubles, which
 * begin an acquisition at tick 0 and return what the host received. Because those helpers begin
 * anew on every call, a test that looks at state between the start and the first sample calls
 * Begin and Ticks itself. Values are compared as raw bytes where a comparison of doubles would not
 * do.
 */
#include "DataFedTestSupport.h"

namespace {

using DataStringTest = DataFedTest;

std::string EncodedDoubles(std::initializer_list<double> values) { return EncodeBase64(BytesOfDoubles(values)); }

TEST_F(DataStringTest, TypeSevenDeliversTheExampleValuesInOrderAndCycling) {
  // Ties the literal to the reference encoder before it is used as input, so a wrong literal fails
  // here and not as a channel error.
  ASSERT_EQ(EncodedDoubles({1.0, 2.0}), "AAAAAAAA8D8AAAAAAAAAQA==");
  auto packet = DataString("AAAAAAAA8D8AAAAAAAAAQA==");
  EXPECT_EQ(packet->GetValueCount(), 2u);
  const std::vector<ReceivedRecord> records = Samples(*packet, 6);
  ASSERT_EQ(records.size(), 6u);
  for (std::size_t k = 0; k < records.size(); ++k) {
    EXPECT_EQ(records[k].packetId, packet->GetId());
    // The acquisition begins at tick 0 with a period of one tick, so sample k carries time stamp
    // k.
    EXPECT_EQ(records[k].timeStamp, static_cast<int64_t>(k));
    EXPECT_EQ(records[k].AsDouble(), k % 2 == 0 ? 1.0 : 2.0) << k;
  }
}

TEST_F(DataStringTest, LineBreaksAtAGroupBoundaryChangeNothingInsideAGroupTheyShiftTheData) {
  EXPECT_EQ(Doubles(*DataString("AAAAAAAA\n8D8AAAAAAAAAQA=="), 4), (std::vector<double>{1, 2, 1, 2}));
  EXPECT_EQ(Doubles(*DataString("AAAAAAAA\r\n8D8AAAAAAAAAQA=="), 4), (std::vector<double>{1, 2, 1, 2}));
  // Shifted: 18 bytes, two values that are not 1.0 and 2.0.
  auto shifted = DataString("AA\nAAAAAA8D8AAAAAAAAAQA==");
  // The 25 characters form six groups and a lone "=", giving 15 + 2 + 1 = 18 bytes. Two values use
  // 16 of them and the last two are dropped.
  EXPECT_EQ(shifted->GetValueCount(), 2u);
  const std::vector<ReceivedRecord> records = Samples(*shifted, 2);
  ASSERT_EQ(records.size(), 2u);
  // The bytes 03 C0 FC come from the shifted group "A8D8" (0, 60, 3, 60) and straddle the border
  // between the two values.
  EXPECT_EQ(records[0].bytes, (Bytes{0, 0, 0, 0, 0, 0, 0x03, 0xC0}));
  EXPECT_EQ(records[1].bytes, (Bytes{0xFC, 0, 0, 0, 0, 0, 0, 0x01}));
}

TEST_F(DataStringTest, TwelveBytesGiveOneValueThatIsDeliveredAtEverySample) {
  Bytes bytes = BytesOfDouble(-3.25);
  // Twelve bytes hold one whole double and four left over, which must not become a second value.
  bytes.insert(bytes.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  auto packet = DataString(EncodeBase64(bytes));
  EXPECT_EQ(packet->GetValueCount(), 1u);
  EXPECT_EQ(Doubles(*packet, 5), std::vector<double>(5, -3.25));
}

TEST_F(DataStringTest, OneValueIsDeliveredAtEverySample) {
  EXPECT_EQ(Doubles(*DataString(EncodedDoubles({42.5})), 4), std::vector<double>(4, 42.5));
}

TEST_F(DataStringTest, TheValuesReachTheHostAsTheEightBytesThatWereEncoded) {
  // The second half ends in 0xFE, 0xFF, which makes it a NaN when read as a little-endian double.
  // A NaN never equals itself, so the records are compared byte by byte.
  const Bytes raw = {1, 2, 3, 4, 5, 6, 7, 8, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
  const std::vector<ReceivedRecord> records = Samples(*DataString(EncodeBase64(raw)), 3);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].bytes, Bytes(raw.begin(), raw.begin() + 8));
  EXPECT_EQ(records[1].bytes, Bytes(raw.begin() + 8, raw.end()));
  EXPECT_EQ(records[2].bytes, Bytes(raw.begin(), raw.begin() + 8));
}

TEST_F(DataStringTest, EveryAcquisitionBeginsAgainWithTheFirstValue) {
  auto packet = DataString(EncodedDoubles({1.0, 2.0, 3.0}));
  // Two of the three values are used up, so without a reset the next sample would be 3.0.
  EXPECT_EQ(Doubles(*packet, 2), (std::vector<double>{1, 2}));
  // The value of the last sample is dropped at the start, and the index goes back.
  packet->SetSampleRate(1000.0, ET_RATE_UNIT_PER_SECOND);
  ASSERT_EQ(packet->BeginAcquisition(100), S_OK);
  EXPECT_EQ(packet->GetValueBits(), 0u);
  EXPECT_EQ(packet->GetValueIndex(), 0u);
  // Doubles begins the packet once more at tick 0, so the start at tick 100 has no effect on these
  // samples.
  EXPECT_EQ(Doubles(*packet, 4), (std::vector<double>{1, 2, 3, 1}));
}

TEST_F(DataStringTest, AChannelWithoutValuesDeliversEightZeroBytesAtEverySample) {
  // Seven bytes are one short of a value. They are all 0xFF, so any that leaked into a sample
  // would show against the expected zeros.
  const std::string fewerThanEight = EncodeBase64(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  struct Case {
    const char* name;
    // Tells a parameter that was never written from one written as empty text.
    bool written;
    std::string text;
  };
  const Case cases[] = {{"no parameter", false, ""},
                        {"empty text", true, ""},
                        {"line breaks only", true, "\r\n"},
                        {"seven bytes", true, fewerThanEight}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto packet = DataString();
    if (c.written) WriteText(*packet, PARAMETER_DATA_STRING, Widen(c.text));
    EXPECT_EQ(packet->LoadParameters(0), S_OK);
    EXPECT_EQ(packet->GetValueCount(), 0u);
    const std::vector<ReceivedRecord> records = Samples(*packet, 3);
    ASSERT_EQ(records.size(), 3u);
    for (const ReceivedRecord& record : records) EXPECT_EQ(record.bytes, Bytes(8, 0));
  }
}

TEST_F(DataStringTest, AValueWrittenByTheHostLastsUntilTheNextSampleOfAChannelWithoutValues) {
  auto packet = DataString();
  packet->SetDataDirection(ET_DATA_DIRECTION_INPUT | ET_DATA_DIRECTION_OUTPUT);
  Begin(*packet);
  EXPECT_EQ(packet->SetValue(0x1122334455667788u), S_OK);
  // Ticks is used here because Samples would begin the acquisition again, and a start clears the
  // current value before the sample could.
  EXPECT_EQ(Ticks(*packet, 1).at(0).bytes, Bytes(8, 0));
}

TEST_F(DataStringTest, ATextThatDecodesPastTheBufferKeepsItsFirstTenThousandValues) {
  constexpr uint32_t kCapacity = CVarnexDemoPacketFile::kValueCapacity;
  Bytes bytes;
  // Each value equals its own index, so a lost or misplaced one is seen at once. The 50 extra
  // values must be dropped.
  for (uint32_t k = 0; k < kCapacity + 50; ++k) {
    const Bytes one = BytesOfDouble(static_cast<double>(k));
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  auto packet = DataString(EncodeBase64(bytes));
  EXPECT_EQ(packet->GetValueCount(), kCapacity);
  // Two samples past the capacity show that the channel returns to value 0 and does not go on to
  // the dropped values.
  const std::vector<double> values = Doubles(*packet, static_cast<int>(kCapacity) + 2);
  ASSERT_EQ(values.size(), kCapacity + 2);
  // A fatal assertion stops at the first mismatch, which avoids thousands of messages.
  for (uint32_t k = 0; k < kCapacity; ++k) ASSERT_EQ(values[k], static_cast<double>(k)) << k;
  EXPECT_EQ(values[kCapacity], 0.0);
  EXPECT_EQ(values[kCapacity + 1], 1.0);
}

TEST_F(DataStringTest, CharactersAbove127AndALastPartialGroupDecodeAsDecidedInAChannel) {
  // "AAAAAAAA8D8AAAAAAAAAQA" without its fill still gives 1.0 and 2.0.
  EXPECT_EQ(Doubles(*DataString("AAAAAAAA8D8AAAAAAAAAQA"), 4), (std::vector<double>{1, 2, 1, 2}));
  // A character above 127 in place of each "A" decodes as "A" does.
  WideString text = Widen("AAAAAAAA8D8AAAAAAAAAQA==");
  for (WCHAR& c : text) {
    // "A" stands for 0, and a character above 127 decodes to 0 as well, so the doubles stay the
    // same.
    if (c == 'A') c = 0x00C1;
  }
  auto packet = DataString();
  WriteText(*packet, PARAMETER_DATA_STRING, text);
  packet->LoadParameters(0);
  EXPECT_EQ(Doubles(*packet, 2), (std::vector<double>{1, 2}));
}

TEST_F(DataStringTest, ARateThatIsNotPositiveOrTooHighIsRefusedAfterTheReset) {
  auto packet = DataString(EncodedDoubles({5.0}));
  // With 1000 ticks per second, a rate of 2000 would need a period of half a tick.
  for (double rate : {0.0, 2000.0}) {
    SCOPED_TRACE(rate);
    packet->SetSampleRate(rate, ET_RATE_UNIT_PER_SECOND);
    EXPECT_EQ(packet->BeginAcquisition(7), E_FAIL);
    // A refused start leaves -1 as the next time stamp. The packet remains usable, as the valid
    // rate below shows.
    EXPECT_EQ(packet->GetNextTimeStamp(), -1);
    EXPECT_EQ(packet->GetValueIndex(), 0u);
  }
  packet->SetSampleRate(4.0, ET_RATE_UNIT_PER_SECOND);
  EXPECT_EQ(packet->BeginAcquisition(7), S_OK);
  // 1000 ticks per second divided by 4 samples per second gives 250 ticks, and the first sample is
  // due at the start tick, 7.
  EXPECT_EQ(packet->GetPeriod(), 250);
  EXPECT_EQ(packet->GetNextTimeStamp(), 7);
}

TEST_F(DataStringTest, ALaterLoadReplacesTheValuesAndAMissingParameterKeepsThem) {
  auto packet = DataString(EncodedDoubles({1.0, 2.0}));
  WriteText(*packet, PARAMETER_DATA_STRING, Widen(EncodedDoubles({7.0, 8.0, 9.0})));
  EXPECT_EQ(packet->LoadParameters(0), S_OK);
  EXPECT_EQ(packet->GetValueCount(), 3u);
  EXPECT_EQ(Doubles(*packet, 4), (std::vector<double>{7, 8, 9, 7}));
  // A parameter that cannot be read as text (a number) changes nothing.
  VARIANT number{};
  number.vt = VT_R8;
  number.dblVal = 1.0;
  // Writing the number succeeds; it is the load that passes over it and keeps the three values.
  ASSERT_EQ(packet->WriteParameter(PARAMETER_DATA_STRING, &number), S_OK);
  EXPECT_EQ(packet->LoadParameters(0), S_OK);
  EXPECT_EQ(packet->GetValueCount(), 3u);
  // An empty text replaces the values by none.
  WriteText(*packet, PARAMETER_DATA_STRING, WideString());
  EXPECT_EQ(packet->LoadParameters(0), S_OK);
  EXPECT_EQ(packet->GetValueCount(), 0u);
  // Earlier samples were not zero, so this also shows that no old value is repeated once the list
  // is empty.
  EXPECT_EQ(Samples(*packet, 1).at(0).bytes, Bytes(8, 0));
}

}  // namespace
