// Distances between a computed double and an exact value that a test keeps as the sum of two
// doubles (its nearest double plus the rest). Header only; pure functions.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// The exact value high + low, |low| at most half a unit in the last place of high.
struct SExactValue {
  double high;
  double low;
};

// A unit in the last place of the exact value: the spacing of the doubles in its binade (below
// high when high is a power of two that the exact value lies under).
inline double UnitInTheLastPlaceOf(const SExactValue& exact) {
  const double magnitude = std::fabs(exact.high);
  if (magnitude == 0.0) return std::numeric_limits<double>::denorm_min();
  const double above = std::nextafter(magnitude, std::numeric_limits<double>::infinity()) - magnitude;
  const double below = magnitude - std::nextafter(magnitude, 0.0);
  const bool under = (exact.high > 0.0) == (exact.low < 0.0) && exact.low != 0.0;
  return under ? below : above;
}

// |computed - exact| in units in the last place of the exact value.
inline double UnitsInTheLastPlaceFrom(double computed, const SExactValue& exact) {
  return std::fabs((computed - exact.high) - exact.low) / UnitInTheLastPlaceOf(exact);
}

inline uint64_t BitsOfDouble(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}
