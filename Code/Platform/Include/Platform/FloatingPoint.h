// Conversions to double that round on every target. On 32-bit x86 without SSE arithmetic (the win32
// target) the compiler computes in the x87 unit's 80-bit registers and may leave out the rounding
// that a conversion to double means, so a 64-bit count above 2^53 would go on unrounded into the
// next operation; a store through a volatile double rounds it there. Elsewhere the conversion rounds
// by itself. Header only; no state.
#pragma once

#include <cstdint>

namespace Platform {

// static_cast<double>(value), rounded to a double (to nearest, ties to even) before it is used.
inline double RoundedToDouble(int64_t value) {
#if defined(__i386__) && !defined(__SSE2_MATH__)
  volatile double rounded = static_cast<double>(value);
  return rounded;
#else
  return static_cast<double>(value);
#endif
}

// A result of double arithmetic, rounded to a double before it is used: on the x87 unit a quotient
// such as 1e7 / 1e-4 stays 99999999999.99999... in its register and truncates to one count less than
// the double 1e11 that every other target computes.
inline double RoundedToDouble(double value) {
#if defined(__i386__) && !defined(__SSE2_MATH__)
  volatile double rounded = value;
  return rounded;
#else
  return value;
#endif
}

}  // namespace Platform
