/*
 * Turns host ticks into distances from a start stamp, wall-clock times and text. Elapsed does the
 * integer conversion on which SecondsText, WallClock and WallClockStartOf build, and FloorDivide
 * keeps its rounding downward on both sides of the start. LocalDateTimeText works apart from any
 * instance: it takes a wall-clock value and derives the zone offset by comparing local and UTC
 * calendar fields.
 */
#include "TimeBase.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "HostPlatform.h"

namespace {

// Floor division, also for negative numerators.
int64_t FloorDivide(int64_t numerator, int64_t denominator) {
  // C++ division truncates toward zero: -7 / 2 gives -3 with a remainder of -1, so one is
  // subtracted to reach the floor, -4.
  const int64_t quotient = numerator / denominator;
  return (numerator % denominator != 0 && (numerator < 0) != (denominator < 0)) ? quotient - 1 : quotient;
}

constexpr int64_t kWallClockUnitsPerMicrosecond = CTimeBase::kWallClockUnitsPerSecond / 1000000;
constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (month 1 to 12).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Counts years from March, which puts the leap day at the end of a year. 1970-01-01 becomes year
  // 1969, era 4, year 369 of the era and day 306 of the year; day 135080 of the era plus 4 *
  // 146097 is 719468, so the result is 0.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = FloorDivide(year, 400);
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

int64_t SecondsOf(const std::tm& time) {
  // Reads the fields as plain calendar time without a zone, so the difference of two results is
  // the offset between their zones.
  return DaysFromCivil(time.tm_year + 1900LL, time.tm_mon + 1LL, time.tm_mday) * kSecondsPerDay +
         time.tm_hour * 3600LL + time.tm_min * 60LL + time.tm_sec;
}

}  // namespace

// The frequency is at least 1, because every conversion divides by it.
CTimeBase::CTimeBase(int64_t startTicks, double ticksPerSecond, int64_t wallClockStart)
    : m_start(startTicks),
      m_wallClockStart(wallClockStart),
      m_frequency(ticksPerSecond >= 1.0 ? std::llround(ticksPerSecond) : 1),
      m_fractionUnits(1),
      m_fractionDigits(0) {
  // Finds the smallest power of ten not below the frequency: 10,000,000 gives 7 digits, 1 gives
  // none.
  while (m_fractionUnits < m_frequency) {
    m_fractionUnits *= 10;
    ++m_fractionDigits;
  }
}

int64_t CTimeBase::Elapsed(int64_t ticks, int64_t unitsPerSecond) const {
  const int64_t diff = ticks - m_start;
  // Whole seconds and the rest apart, so that long acquisitions do not overflow the product.
  const int64_t seconds = FloorDivide(diff, m_frequency);
  // The rest lies in 0 to m_frequency - 1, so the truncating division below rounds down too. One
  // 100 ns tick before the start is -1 s plus 9,999,999 ticks, in microseconds -1,000,000 +
  // 999,999 = -1.
  const int64_t rest = diff - seconds * m_frequency;
  return seconds * unitsPerSecond + rest * unitsPerSecond / m_frequency;
}

double CTimeBase::Seconds(int64_t ticks) const {
  return static_cast<double>(ticks - m_start) / static_cast<double>(m_frequency);
}

std::string CTimeBase::SecondsText(int64_t ticks) const {
  const int64_t units = Elapsed(ticks, m_fractionUnits);
  const bool negative = units < 0;
  // Negated as unsigned, since the lowest int64_t has no positive counterpart.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  const uint64_t whole = magnitude / static_cast<uint64_t>(m_fractionUnits);
  const uint64_t fraction = magnitude % static_cast<uint64_t>(m_fractionUnits);
  char text[48];
  if (m_fractionDigits == 0) {
    std::snprintf(text, sizeof text, "%s%llu", negative ? "-" : "", static_cast<unsigned long long>(whole));
  } else {
    // The sign is printed apart because the whole part may be 0, and the fraction is padded with
    // zeros: -1 unit at 7 digits gives "-0.0000001".
    std::snprintf(text, sizeof text, "%s%llu.%0*llu", negative ? "-" : "", static_cast<unsigned long long>(whole),
                  m_fractionDigits, static_cast<unsigned long long>(fraction));
  }
  return text;
}

int64_t CTimeBase::WallClockStartOf(const SWallClockReading& reading, int64_t startTicks, double ticksPerSecond) {
  // A temporary time base starting at the reading gives the signed distance to startTicks, which
  // may lie on either side of it.
  const int64_t exact =
      reading.wallClock + CTimeBase(reading.hostTicks, ticksPerSecond).Elapsed(startTicks, kWallClockUnitsPerSecond);
  return FloorDivide(exact, kWallClockUnitsPerMicrosecond) * kWallClockUnitsPerMicrosecond;
}

int64_t CTimeBase::WallClock(int64_t ticks, int64_t unitsPerSecond) const {
  const int64_t seconds = FloorDivide(m_wallClockStart, kWallClockUnitsPerSecond);
  const int64_t rest = m_wallClockStart - seconds * kWallClockUnitsPerSecond;
  // The start and the distance are rounded separately; a start on a whole microsecond adds no
  // rounding of its own in microseconds.
  return seconds * unitsPerSecond + rest * unitsPerSecond / kWallClockUnitsPerSecond + Elapsed(ticks, unitsPerSecond);
}

std::string CTimeBase::LocalDateTimeText(int64_t wallClock) {
  const int64_t seconds = FloorDivide(wallClock, kWallClockUnitsPerSecond);
  const int64_t micros = (wallClock - seconds * kWallClockUnitsPerSecond) / kWallClockUnitsPerMicrosecond;
  std::tm utc{};
  std::tm local{};
  if (!CHostPlatform::CalendarTime(seconds, false, utc)) return std::to_string(seconds) + " s since 1970 (UTC)";
  const bool isLocal = CHostPlatform::CalendarTime(seconds, true, local);
  const std::tm& shown = isLocal ? local : utc;
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06lld", shown.tm_year + 1900, shown.tm_mon + 1,
                shown.tm_mday, shown.tm_hour, shown.tm_min, shown.tm_sec, static_cast<long long>(micros));
  if (!isLocal) return std::string(text) + " (UTC)";
  // SecondsOf includes the date, so the offset also holds across midnight: 00:30 local against
  // 23:30 UTC the day before gives 60 minutes, "+01:00".
  const int64_t offsetMinutes = (SecondsOf(local) - SecondsOf(utc)) / 60;
  const int64_t magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char zone[48];
  std::snprintf(zone, sizeof zone, " (local time, UTC%c%02lld:%02lld)", offsetMinutes < 0 ? '-' : '+',
                static_cast<long long>(magnitude / 60), static_cast<long long>(magnitude % 60));
  return std::string(text) + zone;
}
