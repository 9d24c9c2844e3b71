// CTimeBase: host time stamps (ticks of the host library's clock) as times since the start of an
// acquisition (the CSV and the report), and as wall-clock times (the candump log and the pcapng file,
// whose readers expect the times of a capture). The wall clock is read once, beside a host time
// stamp, when the acquisition starts; every wall-clock time is that reading plus a distance in ticks,
// so the files agree to the tick whatever the wall clock does during the run.
#pragma once

#include <cstdint>
#include <string>

// The wall clock and the host clock, read at one moment.
struct SWallClockReading {
  int64_t hostTicks = 0;
  int64_t wallClock = 0;  // 100 ns units since 1970-01-01 00:00:00 UTC
};

class CTimeBase {
 public:
  static constexpr int64_t kWallClockUnitsPerSecond = 10000000;

  // ticksPerSecond: as CQorNode::GetTimeStampFrequency gives it (10,000,000); taken as a whole number.
  // wallClockStart: the wall-clock time of startTicks in 100 ns units since 1970 (see StartOf).
  CTimeBase(int64_t startTicks, double ticksPerSecond, int64_t wallClockStart = 0);
  // The wall-clock time of startTicks by the reading, rounded down to a whole microsecond: then the
  // candump log's microseconds, too, are the exact distances from the start that the CSV holds.
  static int64_t WallClockStartOf(const SWallClockReading& reading, int64_t startTicks, double ticksPerSecond);
  // "2026-12-25 14:03:07.250000 (local time, UTC+01:00)"; the UTC time where the C library cannot
  // convert it to local time.
  static std::string LocalDateTimeText(int64_t wallClock);

  int64_t StartTicks() const { return m_start; }
  int64_t TicksPerSecond() const { return m_frequency; }
  // ticks - start in whole units of 1 / unitsPerSecond, rounded down (also before the start).
  int64_t Elapsed(int64_t ticks, int64_t unitsPerSecond) const;
  double Seconds(int64_t ticks) const;
  // The exact decimal seconds since the start with as many fraction digits as a tick needs (7 for
  // 100 ns ticks): "1.2345670", "-0.0000001".
  std::string SecondsText(int64_t ticks) const;

  int64_t WallClockStart() const { return m_wallClockStart; }
  // The wall-clock time of ticks in whole units of 1 / unitsPerSecond since 1970, rounded down;
  // exact for microseconds and 100 ns units.
  int64_t WallClock(int64_t ticks, int64_t unitsPerSecond) const;

 private:
  int64_t m_start;
  int64_t m_wallClockStart;
  int64_t m_frequency;
  int64_t m_fractionUnits;  // 10 ^ fraction digits
  int m_fractionDigits;
};
