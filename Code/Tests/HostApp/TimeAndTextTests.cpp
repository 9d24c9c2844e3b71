#include <gtest/gtest.h>

#include "AcquisitionSummary.h"
#include "HostText.h"
#include "RecordBuilders.h"
#include "ResultCode.h"
#include "TimeBase.h"

namespace {

TEST(TimeBaseTest, SecondsSinceTheStartAreExactToTheTick) {
  const CTimeBase time(1000, 10000000.0);
  const struct {
    int64_t ticks;
    const char* text;
  } cases[] = {
      {1000, "0.0000000"},       {1001, "0.0000001"},           {1000 + 10000000, "1.0000000"},
      {1000 + 12345678, "1.2345678"}, {999, "-0.0000001"},     {1000 + 36000LL * 10000000, "36000.0000000"},
  };
  for (const auto& test : cases) EXPECT_EQ(time.SecondsText(test.ticks), test.text) << test.ticks;
  EXPECT_EQ(time.Elapsed(1000 + 15, 1000000), 1) << "microseconds, rounded down";
  EXPECT_EQ(time.Elapsed(999, 1000000), -1) << "rounded down before the start too";
  // Long acquisitions do not overflow: 30 days in 100 ns units.
  EXPECT_EQ(time.Elapsed(1000 + 2592000LL * 10000000, 10000000), 2592000LL * 10000000);
}

TEST(HostTextTest, Utf8AndUtf16RoundTrip) {
  for (const char* text : {"", "Sawtooth-1", "Gr\xC3\xBC\xC3\x9F" "e", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    EXPECT_EQ(CHostText::ToUtf8(CHostText::FromUtf8(text)), text);
  }
  EXPECT_EQ(CHostText::FromUtf8("\xF0\x9F\x98\x80").size(), 2u) << "a surrogate pair";
  EXPECT_EQ(CHostText::ToUtf8(CHostText::FromUtf8("a\xFFz")), "a\xEF\xBF\xBDz") << "not UTF-8: U+FFFD";
  EXPECT_EQ(CHostText::ToUtf8(static_cast<const WCHAR*>(nullptr)), "");
}

TEST(ResultCodeTest, ShowsTheHexCodeAndItsName) {
  EXPECT_EQ(CResultCode::Format(0), "0x00000000 (S_OK)");
  EXPECT_EQ(CResultCode::Format(static_cast<HRESULT>(0x80004005L)), "0x80004005 (E_FAIL)");
  EXPECT_EQ(CResultCode::Format(static_cast<HRESULT>(0x80041006L)), "0x80041006 (QOR_E_FORMAT)");
  EXPECT_EQ(CResultCode::Format(static_cast<HRESULT>(0x80001234L)), "0x80001234");
}

TEST(AcquisitionSummaryTest, PredictsOneSampleAtTheStartAndOnePerPeriodAfter) {
  SChannel number = MakeChannel(3, "Sawtooth-1", EChannelLayout::Double, 8);
  number.sampleRate = 100.0;
  SChannel traffic = MakeChannel(20, "CAN-1", EChannelLayout::Can, 16);
  traffic.sampleRate = 1000.0;  // due 100 times a second
  SChannel inactive = number;
  inactive.validAndActive = false;
  EXPECT_EQ(CAcquisitionSummary::Predicted(number, 0.0), 1u);
  EXPECT_EQ(CAcquisitionSummary::Predicted(number, 1.0), 101u);
  EXPECT_EQ(CAcquisitionSummary::Predicted(number, 0.999), 100u);
  EXPECT_EQ(CAcquisitionSummary::Predicted(traffic, 1.0), 101u);
  EXPECT_EQ(CAcquisitionSummary::Predicted(inactive, 1.0), 0u);
}

TEST(AcquisitionSummaryTest, CountsRecordsByKindAndTheRangeOfNumbers) {
  CChannelCatalog catalog({MakeChannel(20, "CAN-1", EChannelLayout::Can, 16), MakeChannel(5, "Level", EChannelLayout::UInt16, 2)});
  CAcquisitionSummary summary(catalog);
  const std::size_t can = catalog.IndexOf(20);
  const std::size_t level = catalog.IndexOf(5);
  summary.Add(can, MakeSample(20, 10, CanRecord(8, 0x01, 8, {}, 0x10)));
  summary.Add(can, MakeSample(20, 11, CanRecord(8, 0x01, 4, {}, 0x11)));
  summary.Add(can, MakeSample(20, 12, CanRecord(8, 0x04, 0, {}, 0)));
  summary.Add(level, MakeSample(5, 10, {0x34, 0x12}));
  summary.Add(level, MakeSample(5, 20, {0x02, 0x00}));
  const CAcquisitionSummary::SChannelTotals& canTotals = summary.TotalsOf(can);
  EXPECT_EQ(canTotals.samples, 3u);
  EXPECT_EQ(canTotals.kinds[static_cast<std::size_t>(ERecordKind::Data)], 2u);
  EXPECT_EQ(canTotals.kinds[static_cast<std::size_t>(ERecordKind::Error)], 1u);
  EXPECT_EQ(canTotals.first, 10);
  EXPECT_EQ(canTotals.last, 12);
  const CAcquisitionSummary::SChannelTotals& levelTotals = summary.TotalsOf(level);
  EXPECT_TRUE(levelTotals.hasRange);
  EXPECT_EQ(levelTotals.minimum, 2.0);
  EXPECT_EQ(levelTotals.maximum, 4660.0);
}

}  // namespace
