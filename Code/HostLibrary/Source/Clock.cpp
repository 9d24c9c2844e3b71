// The library's time base: 100 ns ticks of the system's monotonic clock.
#include "Clock.h"

#include "TimingInternal.h"

#ifndef _WIN32
#  include <time.h>
#endif

namespace QorInternal {

#ifdef _WIN32

namespace {
LONGLONG PerformanceFrequency() {
  // Fixed at boot; QueryPerformanceFrequency cannot fail on any supported Windows.
  static const LONGLONG frequency = [] {
    LARGE_INTEGER value;
    ::QueryPerformanceFrequency(&value);
    return value.QuadPart > 0 ? value.QuadPart : 1;
  }();
  return frequency;
}
}  // namespace

QOR_TIMESTAMP MonotonicNow() {
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  const LONGLONG frequency = PerformanceFrequency();
  // Whole seconds and the remainder are scaled apart: counter * 10^7 would overflow after about
  // 10^12 / frequency days, the remainder * 10^7 stays below 2^63 for any frequency under 9 * 10^11.
  const LONGLONG seconds = counter.QuadPart / frequency;
  const LONGLONG remainder = counter.QuadPart % frequency;
  return seconds * kTicksPerSecond + remainder * kTicksPerSecond / frequency;
}

#else

QOR_TIMESTAMP MonotonicNow() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<QOR_TIMESTAMP>(now.tv_sec) * kTicksPerSecond + now.tv_nsec / 100;
}

#endif

QOR_TIMESTAMP ClockNow() {
  if (IsSimulatedTimeOn()) return SimulatedNow();
  return IsManualClockOn() ? ManualClockNow() : MonotonicNow();
}

double ClockFrequency() {
  const double manual = ManualClockFrequency();
  return manual > 0.0 ? manual : static_cast<double>(kTicksPerSecond);
}

}  // namespace QorInternal
