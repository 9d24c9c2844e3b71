/*
 * Converts tick stamps into time since the start using integers, except in Seconds, which returns
 * a double. The constructor fixes the frequency and the smallest power of ten not below it;
 * SecondsText asks Elapsed for that many units per second and splits the result into whole and
 * fraction.
 */
#include "TimeBase.h"

#include <cmath>
#include <cstdio>

namespace {

// Floor division, also for negative numerators.
int64_t FloorDivide(int64_t numerator, int64_t denominator) {
  const int64_t quotient = numerator / denominator;
  // C++ division truncates towards zero, so an inexact negative quotient is one too high: -1 / 10
  // gives 0, the floor is -1.
  return (numerator % denominator != 0 && (numerator < 0) != (denominator < 0)) ? quotient - 1 : quotient;
}

}  // namespace

CTimeBase::CTimeBase(int64_t startTicks, double ticksPerSecond)
    : m_start(startTicks),
      m_frequency(ticksPerSecond >= 1.0 ? std::llround(ticksPerSecond) : 1),
      m_fractionUnits(1),
      m_fractionDigits(0) {
  // 10,000,000 ticks per second give 7 digits; a frequency of 1 skips the loop and leaves none.
  while (m_fractionUnits < m_frequency) {
    m_fractionUnits *= 10;
    ++m_fractionDigits;
  }
}

int64_t CTimeBase::Elapsed(int64_t ticks, int64_t unitsPerSecond) const {
  const int64_t diff = ticks - m_start;
  // Whole seconds and the rest apart, so that long acquisitions do not overflow the product.
  const int64_t seconds = FloorDivide(diff, m_frequency);
  const int64_t rest = diff - seconds * m_frequency;
  // The rest lies in 0 to m_frequency - 1, even before the start. One 100 ns tick before it, in
  // milliseconds: seconds -1, rest 9,999,999, so -1000 + 999 = -1.
  return seconds * unitsPerSecond + rest * unitsPerSecond / m_frequency;
}

double CTimeBase::Seconds(int64_t ticks) const {
  return static_cast<double>(ticks - m_start) / static_cast<double>(m_frequency);
}

std::string CTimeBase::SecondsText(int64_t ticks) const {
  const int64_t units = Elapsed(ticks, m_fractionUnits);
  const bool negative = units < 0;
  // Negated as unsigned, because the lowest int64_t has no positive counterpart.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  const uint64_t whole = magnitude / static_cast<uint64_t>(m_fractionUnits);
  const uint64_t fraction = magnitude % static_cast<uint64_t>(m_fractionUnits);
  char text[48];
  if (m_fractionDigits == 0) {
    std::snprintf(text, sizeof text, "%s%llu", negative ? "-" : "", static_cast<unsigned long long>(whole));
  } else {
    std::snprintf(text, sizeof text, "%s%llu.%0*llu", negative ? "-" : "", static_cast<unsigned long long>(whole),
                  m_fractionDigits, static_cast<unsigned long long>(fraction));
  }
  return text;
}
