/*
 * Rejects a run whose start or end would pass the limit of 2^62 ticks, by throwing a usage error
 * that names the value. Check tests a start given in the request first, then hands it, or else the
 * clock's first reading, to CheckEnd.
 */
#include "TickRange.h"

#include <cmath>
#include <string>

#include "HostError.h"
#include "NumberText.h"

const char* CTickRange::StartRangeText() {
  return "(host ticks of 100 ns from 1970: -4611686018427387904 to 4611686018427387904, 2^62 either way)";
}

void CTickRange::Check(const SAcquisitionRequest& request, int64_t firstTicks, double ticksPerSecond) {
  if (request.hasStart && (request.startTicks > kLimit || request.startTicks < -kLimit)) {
    throw CHostError(EExitCode::Usage,
                     "start " + std::to_string(request.startTicks) + ": out of range " + StartRangeText());
  }
  CheckEnd(request.hasStart ? request.startTicks : firstTicks, request.seconds, ticksPerSecond);
}

void CTickRange::CheckEnd(int64_t startTicks, double seconds, double ticksPerSecond) {
  // In double precision: seconds * ticksPerSecond may itself lie far past the 64-bit range.
  const double end = static_cast<double>(startTicks) + seconds * ticksPerSecond;
  if (!(end > static_cast<double>(kLimit))) return;
  // Rounded down to whole seconds, so that the advised length stays within the room left: from
  // tick 0 at 10,000,000 ticks per second, 461168601842.7 becomes 461168601842.
  const double longest = std::floor((static_cast<double>(kLimit) - static_cast<double>(startTicks)) / ticksPerSecond);
  throw CHostError(EExitCode::Usage, "a run of " + CNumberText::Shortest(seconds) + " s from host tick " +
                                         std::to_string(startTicks) +
                                         " would run past 2^62 ticks (100 ns each, about 14,600 years from 0): " +
                                         "at most " + CNumberText::Shortest(longest) + " s from this start");
}
