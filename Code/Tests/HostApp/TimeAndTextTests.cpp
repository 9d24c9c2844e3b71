#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "AcquisitionProgress.h"
#include "AcquisitionSummary.h"
#include "HostText.h"
#include "RateCheck.h"
#include "RecordBuilders.h"
#include "ReportWriter.h"
#include "ResultCode.h"
#include "TimeBase.h"

#include <cstdio>

namespace {

// Days from 1970-01-01 to a later date, counted year by year and month by month.
int64_t DaysSince1970(int year, int month, int day) {
  // The Gregorian rule: 2000 is a leap year, 2100 is not.
  const auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int64_t days = 0;
  for (int y = 1970; y < year; ++y) days += leap(y) ? 366 : 365;
  // The leap day belongs to February, so it is added only when the date lies in March or later,
  // the loop stopping before the given month.
  for (int m = 1; m < month; ++m) days += kMonthDays[m - 1] + (m == 2 && leap(year) ? 1 : 0);
  // The day of the month counts from 1, so 1970-01-01 gives 0. For 2026-12-25 the sum is 20454 +
  // 334 + 24 = 20812 days.
  return days + day - 1;
}

// Seven decimals show a single tick of 100 ns without rounding. The 30-day case guards the order
// of the arithmetic: 2.592e13 ticks times 10,000,000 units would be about 2.6e20, far beyond the
// 9.2e18 that 64 bits hold, so the conversion can't simply multiply first and divide afterwards in
// int64_t.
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
  // 15 ticks are 1.5 microseconds, which gives 1.
  EXPECT_EQ(time.Elapsed(1000 + 15, 1000000), 1) << "microseconds, rounded down";
  // One tick before the start is -0.1 microseconds. Plain integer division would cut that to 0;
  // rounding down must give -1.
  EXPECT_EQ(time.Elapsed(999, 1000000), -1) << "rounded down before the start too";
  // Long acquisitions do not overflow: 30 days in 100 ns units.
  EXPECT_EQ(time.Elapsed(1000 + 2592000LL * 10000000, 10000000), 2592000LL * 10000000);
}

TEST(TimeBaseTest, WallClockIsTheReadingPlusTheTicksSinceItExactToTheTick) {
  // The wall clock read at host tick 500 as 2026-12-25 14:00:00.2500003 UTC; the start 1,234 ticks
  // later falls on 14:00:00.2501237, which the time base takes down to the whole microsecond.
  constexpr int64_t kUnits = CTimeBase::kWallClockUnitsPerSecond;
  const SWallClockReading reading{500, 1798207200LL * kUnits + 2500003};
  // The start lies 1734 - 500 = 1234 ticks after the reading: 2500003 + 1234 = 2501237 units past
  // the second, cut to 2501230.
  const int64_t wallStart = CTimeBase::WallClockStartOf(reading, 1734, 10000000.0);
  EXPECT_EQ(wallStart, 1798207200LL * kUnits + 2501230);
  const CTimeBase time(1734, 10000000.0, wallStart);
  EXPECT_EQ(time.WallClockStart(), wallStart);
  EXPECT_EQ(time.WallClock(1734, kUnits), wallStart);
  EXPECT_EQ(time.WallClock(1735, kUnits), wallStart + 1) << "one tick is 100 ns";
  EXPECT_EQ(time.WallClock(1734 + 36000LL * kUnits + 7, kUnits), wallStart + 36000LL * kUnits + 7);
  // 2501230 units of 100 ns are 250123 whole microseconds past the second.
  EXPECT_EQ(time.WallClock(1734, 1000000), 1798207200250123LL);
  // The microseconds follow the CSV's distance from the start: 9 ticks stay below one microsecond.
  EXPECT_EQ(time.WallClock(1734 + 9, 1000000), 1798207200250123LL);
  // Because the start is a whole microsecond, the wall clock moves on at the same tick as the
  // elapsed microseconds, here the tenth. With the uncut 2501237 it would already move on after
  // three ticks.
  EXPECT_EQ(time.WallClock(1734 + 10, 1000000), 1798207200250124LL);
  // A reading taken after the start (a start time stamp that the host clock had passed) goes back.
  EXPECT_EQ(CTimeBase::WallClockStartOf(reading, 400, 10000000.0), 1798207200LL * kUnits + 2499900);
}

// The expected text depends on the time zone of the machine that runs the test, so the text isn't
// compared directly. The test reads back the date, time and offset it shows and calculates the UTC
// seconds from them, which must match in any zone.
TEST(TimeBaseTest, LocalDateTimeIsTheUtcTimeMovedByTheZoneOffsetItNames) {
  // 2026-12-25 14:03:07.250000 UTC, and a summer date.
  for (const int64_t seconds : {1798207387LL, 1785078000LL}) {
    const std::string text = CTimeBase::LocalDateTimeText(seconds * CTimeBase::kWallClockUnitsPerSecond + 2500000);
    int year, month, day, hour, minute, second, micros, zoneHours, zoneMinutes;
    char sign;
    // The sign is read as a character of its own, so that an offset such as -00:30 keeps it; a
    // number read as -0 would lose it. All ten fields must be converted before their values may be
    // used.
    ASSERT_EQ(std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%d (local time, UTC%c%d:%d)", &year, &month, &day, &hour,
                          &minute, &second, &micros, &sign, &zoneHours, &zoneMinutes),
              10)
        << text;
    EXPECT_EQ(micros, 250000) << text;
    // The sign applies to hours and minutes together: UTC-03:30 gives -(10800 + 1800) = -12600
    // seconds.
    const int64_t offset = (sign == '-' ? -1 : 1) * (zoneHours * 3600LL + zoneMinutes * 60LL);
    // Counts the local date and time as if they were UTC. At UTC+01:00 the first case shows
    // 15:03:07, and taking off 3600 seconds leads back to 14:03:07.
    const int64_t shownSeconds = DaysSince1970(year, month, day) * 86400LL + hour * 3600LL + minute * 60LL + second;
    EXPECT_EQ(shownSeconds - offset, seconds) << text;
  }
}

TEST(HostTextTest, Utf8AndUtf16RoundTrip) {
  // The texts cover the empty string and UTF-8 sequences of one to four bytes. The literal is
  // split before the "e" because a hex escape would otherwise take it in as another digit.
  for (const char* text : {"", "Sawtooth-1", "Gr\xC3\xBC\xC3\x9F" "e", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    EXPECT_EQ(CHostText::ToUtf8(CHostText::FromUtf8(text)), text);
  }
  EXPECT_EQ(CHostText::FromUtf8("\xF0\x9F\x98\x80").size(), 2u) << "a surrogate pair";
  // The byte FF occurs nowhere in valid UTF-8. It is replaced on its own, and the letters on both
  // sides stay.
  EXPECT_EQ(CHostText::ToUtf8(CHostText::FromUtf8("a\xFFz")), "a\xEF\xBF\xBDz") << "not UTF-8: U+FFFD";
  EXPECT_EQ(CHostText::ToUtf8(static_cast<const WCHAR*>(nullptr)), "");
}

// A name printed in a table can neither move the terminal's cursor nor break the table's line.
TEST(HostTextTest, ControlCharactersInNamesAreEscaped) {
  const struct {
    // A std::string rather than a pointer, since one name holds a NUL in its middle: the length 7
    // is passed with it, or the name would end after "nul".
    std::string name;
    std::string printed;
  } cases[] = {
      {"Sine-1", "Sine-1"},
      {"two\nlines", "two\\nlines"},
      {"tab\tcr\r", "tab\\tcr\\r"},
      {std::string("nul\0end", 7), "nul\\0end"},
      {"\x1b[2J", "\\x1B[2J"},
      {"del\x7f", "del\\x7F"},
      {"csi\xc2\x9b" "31m", "csi\\u009B31m"},
      {"Gr\xc3\xbc\xc3\x9f" "e \xc2\xb0" "C", "Gr\xc3\xbc\xc3\x9f" "e \xc2\xb0" "C"},  // UTF-8 text stays
  };
  for (const auto& c : cases) {
    // Names the case by its escaped form, which keeps raw control characters out of the test's
    // output.
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(CHostText::Escaped(c.name), c.printed);
  }
}

// The plug-in turns a rate into a period of whole ticks: f / r for numbers, f / r * 10 for traffic.
TEST(RateCheckTest, NamesEveryActiveChannelWhoseRateThePlugInRefuses) {
  SChannel tooFast = MakeChannel(9, "Sine-1", EChannelLayout::Double, 8);
  tooFast.sampleRate = 2e7;
  SChannel atTheLimit = MakeChannel(10, "Fast", EChannelLayout::Double, 8);
  // A period of exactly one tick, the shortest that is accepted; the 2e7 above would need half a
  // tick.
  atTheLimit.sampleRate = 1e7;
  SChannel zero = MakeChannel(11, "Zero", EChannelLayout::Double, 8);
  zero.sampleRate = 0.0;
  SChannel traffic = MakeChannel(12, "CAN-1", EChannelLayout::Can, 16);
  // 1e7 / 5e7 * 10 = 2 ticks. The 2e8 of the next channel comes to half a tick and is refused.
  traffic.sampleRate = 5e7;  // ten samples per period: accepted
  SChannel trafficTooFast = MakeChannel(13, "CAN-2", EChannelLayout::Can, 16);
  trafficTooFast.sampleRate = 2e8;
  SChannel inactive = MakeChannel(14, "Off", EChannelLayout::Double, 8);
  // A rate that would be refused on an active channel; it must not be reported while the channel
  // is off.
  inactive.sampleRate = -1.0;
  inactive.validAndActive = false;
  SChannel tiny = MakeChannel(15, "Tiny", EChannelLayout::Double, 8);
  // The period of 1e7 / 1e-300 = 1e307 ticks is still a finite double, but far above the 9.2e18 of
  // a signed 64-bit integer.
  tiny.sampleRate = 1e-300;
  const CChannelCatalog catalog({tooFast, atTheLimit, zero, traffic, trafficTooFast, inactive, tiny});
  const std::vector<std::string> refused = CRateCheck(catalog, 1e7).Refused();
  EXPECT_EQ(refused, (std::vector<std::string>{
                         "channel 9 'Sine-1': rate 2e+07 per second is above 1e+07 per second (the host clock's tick "
                         "frequency)",
                         "channel 11 'Zero': rate 0 per second is not positive",
                         "channel 13 'CAN-2': rate 2e+08 per second is above 1e+08 per second (ten times the host "
                         "clock's tick frequency)",
                         "channel 15 'Tiny': rate 1e-300 per second is too low (its period would not fit 64 bits of "
                         "host ticks)",
                     }));
}

// In a file or pipe a progress line at most once a second, at whole seconds however often the main
// thread looks; on a terminal one line redrawn in place, and cleared before other text.
TEST(AcquisitionProgressTest, PlainLinesAtMostOnceASecondAndALiveLineOnATerminal) {
  std::ostringstream plain;
  CAcquisitionProgress file(plain, false, 5.0);
  // What counts is a new whole second, not the time since the last line: 2.7 prints second 2 and
  // 3.1 prints second 3 only 0.4 s later. Nothing is printed for second 0.
  for (const double elapsed : {0.0, 0.5, 0.99, 1.02, 1.5, 1.98, 2.7, 3.1}) file.Update(elapsed, 100, 0);
  EXPECT_EQ(plain.str(),
            "Acquired 1 of 5 s: 100 samples delivered, 0 not written\n"
            "Acquired 2 of 5 s: 100 samples delivered, 0 not written\n"
            "Acquired 3 of 5 s: 100 samples delivered, 0 not written\n");

  std::ostringstream terminal;
  CAcquisitionProgress live(terminal, true, 600.0);
  live.Update(0.0, 1500, 0);
  live.Update(0.1, 1600, 0);  // within the redraw interval: not drawn
  live.Update(12.0, 18000, 7);
  live.Clear();
  // Each drawing starts with a carriage return and has no line feed, so it overwrites the one
  // before. Clearing writes 60 spaces, the length of the last line drawn, and returns to the first
  // column for whatever text follows.
  EXPECT_EQ(terminal.str(), "\rAcquired 0 of 600 s: 1500 samples delivered, 0 not written"
                            "\rAcquired 12 of 600 s: 18000 samples delivered, 7 not written"
                            "\r" + std::string(60, ' ') + "\r");
  EXPECT_EQ(terminal.str().find('\n'), std::string::npos);
}

TEST(ResultCodeTest, ShowsTheHexCodeAndItsName) {
  EXPECT_EQ(CResultCode::Format(0), "0x00000000 (S_OK)");
  EXPECT_EQ(CResultCode::Format(static_cast<HRESULT>(0x80004005L)), "0x80004005 (E_FAIL)");
  EXPECT_EQ(CResultCode::Format(static_cast<HRESULT>(0x80041006L)), "0x80041006 (QOR_E_FORMAT)");
  // A code without a known name is shown as hex digits alone, with no empty brackets.
  EXPECT_EQ(CResultCode::Format(static_cast<HRESULT>(0x80001234L)), "0x80001234");
}

TEST(AcquisitionSummaryTest, PredictsOneSampleAtTheStartAndOnePerPeriodAfter) {
  SChannel number = MakeChannel(3, "Sawtooth-1", EChannelLayout::Double, 8);
  number.sampleRate = 100.0;
  SChannel traffic = MakeChannel(20, "CAN-1", EChannelLayout::Can, 16);
  traffic.sampleRate = 1000.0;  // due 100 times a second
  SChannel inactive = number;
  inactive.validAndActive = false;
  constexpr double kTicksPerSecond = 1e7;
  EXPECT_EQ(CAcquisitionSummary::Predicted(number, 0, kTicksPerSecond), 1u);
  EXPECT_EQ(CAcquisitionSummary::Predicted(number, 10'000'000, kTicksPerSecond), 101u);
  EXPECT_EQ(CAcquisitionSummary::Predicted(number, 9'990'000, kTicksPerSecond), 100u);
  EXPECT_EQ(CAcquisitionSummary::Predicted(traffic, 10'000'000, kTicksPerSecond), 101u);
  EXPECT_EQ(CAcquisitionSummary::Predicted(inactive, 10'000'000, kTicksPerSecond), 0u);
  // A stop at 1.001 s: (10 010 000 / 1e7) × 1000 is a hair below 1001 in doubles; the ticks are exact.
  SChannel kilohertz = number;
  kilohertz.sampleRate = 1000.0;
  EXPECT_EQ(CAcquisitionSummary::Predicted(kilohertz, 10'010'000, kTicksPerSecond), 1002u);
  // A rate whose period is not a whole number of ticks: 3 Hz is 3 333 333 ticks, cut as the plug-in cuts.
  SChannel thirds = number;
  thirds.sampleRate = 3.0;
  EXPECT_EQ(CAcquisitionSummary::Predicted(thirds, 9'999'999, kTicksPerSecond), 4u);
}

TEST(AcquisitionSummaryTest, CountsRecordsByKindAndTheRangeOfNumbers) {
  CChannelCatalog catalog({MakeChannel(20, "CAN-1", EChannelLayout::Can, 16), MakeChannel(5, "Level", EChannelLayout::UInt16, 2)});
  CAcquisitionSummary summary(catalog);
  // Add and TotalsOf take this index. It is looked up by identifier, so the test doesn't rely on
  // the order in which the channels were passed.
  const std::size_t can = catalog.IndexOf(20);
  const std::size_t level = catalog.IndexOf(5);
  summary.Add(can, MakeSample(20, 10, CanRecord(8, 0x01, 8, {}, 0x10)));
  summary.Add(can, MakeSample(20, 11, CanRecord(8, 0x01, 4, {}, 0x11)));
  summary.Add(can, MakeSample(20, 12, CanRecord(8, 0x04, 0, {}, 0)));
  // Little-endian bytes: 34 12 is 0x1234 = 4660, the maximum expected below.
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

TEST(AcquisitionSummaryTest, TrafficChannelsDeliverPeriodsWithTheirRecordsInAColumnOfTheirOwn) {
  SChannel can = MakeChannel(20, "CAN-1", EChannelLayout::Can, 16);
  can.sampleRate = 1000.0;
  CChannelCatalog catalog({can, MakeChannel(5, "Level", EChannelLayout::UInt16, 2)});
  CAcquisitionSummary summary(catalog);
  const std::size_t index = catalog.IndexOf(20);
  // Three periods 100 ticks apart: the first record of each at its due time, the others one tick later.
  for (int64_t ticks : {1000, 1001, 1001, 1100, 1101, 1200}) {
    summary.Add(index, MakeSample(20, ticks, CanRecord(8, 0x01, 8, {}, 0x10)));
  }
  // The periods are 1000 to 1001, 1100 to 1101 and 1200. The two records stamped 1001 both count
  // as records but open no new period.
  EXPECT_EQ(summary.TotalsOf(index).periods, 3u);
  const SSummaryTable table = summary.Table(1000, 1200, 10000000.0, {});
  const std::vector<std::string>& header = table.Rows().front();
  // An unknown name gives header.size(), one past the last column, which is what the first
  // assertion below tests for.
  const auto column = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  ASSERT_LT(column("Records by kind"), header.size());
  ASSERT_EQ(header.back(), "Records by kind");
  const std::vector<std::string>& row = table.Rows()[2];  // sorted by identifier: Level, then CAN-1
  EXPECT_EQ(row[column("Delivered")], "3 periods");
  EXPECT_EQ(row[column("Records")], "6 records");
  EXPECT_EQ(row[column("Records by kind")], "data 6");
  EXPECT_EQ(table.Rows()[1][column("Records")], "-");  // a number channel has no records
}

TEST(ReportWriterTest, RectangleAndDigitalChannelsAreDrawnAsStepsWithTheirConfiguredUnit) {
  // The type codes and sensor modes of the configuration file, pinned here as it stores them.
  constexpr uint16_t kPeriodicModule = 1;
  constexpr uint16_t kOutputModule = 2;
  constexpr uint16_t kRectangle = 1;
  constexpr uint16_t kSine = 2;
  constexpr uint16_t kAnalogOut = 5;
  constexpr uint32_t kDouble = 10;
  constexpr uint32_t kAnalog = 0;
  constexpr uint32_t kDigital = 0x10000;
  // Steps mean that a value holds until the next sample; slopes join the samples by lines.
  enum EDrawn { kSlopes, kSteps };
  const struct {
    uint16_t moduleType;
    uint16_t typeCode;
    uint32_t sensorMode;
    EDrawn drawn;
  } cases[] = {
      {kPeriodicModule, kRectangle, kAnalog, kSteps},
      {kPeriodicModule, kSine, kAnalog, kSlopes},
      {kOutputModule, kAnalogOut, kAnalog, kSlopes},
      // Type code 1 below the output module is no rectangle; a digital sensor mode holds anywhere.
      {kOutputModule, kRectangle, kAnalog, kSlopes},
      {kOutputModule, kAnalogOut, kDigital, kSteps},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << "module " << test.moduleType << ", type " << test.typeCode);
    SNodeInfo node;
    node.id = 7;
    node.isChannel = true;
    node.typeCode = test.typeCode;
    node.dataFormat.dataType = kDouble;
    node.dataFormat.sensorMode = test.sensorMode;
    node.dataFormat.unit = "V";
    node.dataLength = 8;
    // The node carries only its own type code, so the type of its module is passed beside it: code
    // 1 means a rectangle under the periodic module but not under the output module.
    const ReportChannelInfo info = CReportWriter::InfoOf(CChannelCatalog::Describe(node, test.moduleType));
    EXPECT_EQ(info.holdsValue, test.drawn == kSteps);
    EXPECT_EQ(info.unit, "V");
    // Being drawn as steps doesn't change the kind: digital and rectangle channels are still
    // reported as numbers.
    EXPECT_EQ(info.kind, EReportChannelKind::Number);
  }
}

}  // namespace
