// CTimeBase: host time stamps (ticks of the host library's clock) as times since the start of an
// acquisition, the time base of every file qorhost writes.
#pragma once

#include <cstdint>
#include <string>

class CTimeBase {
 public:
  // ticksPerSecond: as CQorNode::GetTimeStampFrequency gives it (10,000,000); taken as a whole number.
  CTimeBase(int64_t startTicks, double ticksPerSecond);

  int64_t StartTicks() const { return m_start; }
  int64_t TicksPerSecond() const { return m_frequency; }
  // ticks - start in whole units of 1 / unitsPerSecond, rounded down (also before the start).
  int64_t Elapsed(int64_t ticks, int64_t unitsPerSecond) const;
  double Seconds(int64_t ticks) const;
  // The exact decimal seconds since the start with as many fraction digits as a tick needs (7 for
  // 100 ns ticks): "1.2345670", "-0.0000001".
  std::string SecondsText(int64_t ticks) const;

 private:
  int64_t m_start;
  int64_t m_frequency;
  int64_t m_fractionUnits;  // 10 ^ fraction digits
  int m_fractionDigits;
};
