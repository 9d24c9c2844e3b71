// CTickRange: the host ticks that a run may cover. The host clock counts signed 64-bit ticks of
// 100 ns; a run's start and end stay within 2^62 ticks (about 14,600 years) of 0, so that the
// hardware steps' waits and every sum of a start and a distance stay far from the 64-bit limit.
// Past it a deadline would wrap: a run of 1e12 s would end at once, with nothing.
//
// Concurrency: none; plain functions of their arguments, called on the face's calling thread.
#pragma once

#include <cstdint>

#include "QorHost/HostRequest.h"

class CTickRange {
 public:
  static constexpr int64_t kLimit = int64_t{1} << 62;

  // "(host ticks of 100 ns from 1970: -4611686018427387904 to 4611686018427387904, 2^62 either way)"
  static const char* StartRangeText();

  // Refuses (CHostError, exit code 2) a request whose start or end lies outside the range, naming
  // the value and the range. firstTicks: the clock's first reading of the run without a start of
  // its own (the real clock's, also for simulated time without one).
  static void Check(const SAcquisitionRequest& request, int64_t firstTicks, double ticksPerSecond);
  // Refuses a run that lasts seconds from startTicks and would end outside the range (a session's
  // advance: the sum of its advances).
  static void CheckEnd(int64_t startTicks, double seconds, double ticksPerSecond);
};
