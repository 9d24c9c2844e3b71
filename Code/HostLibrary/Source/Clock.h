// The library's time base and the timing test seams (manual clock, manual timers, recorded sleeps).
#pragma once

#include "RtQorApi/QorTypes.h"

namespace QorInternal {

// Ticks of the simulated clock while that mode is on, else of the manual clock when the seam is on,
// else of the monotonic clock.
QOR_TIMESTAMP ClockNow();
// Ticks per second: 10,000,000, or the manual frequency when the seam sets one.
double ClockFrequency();
// Turns the clock, timer and sleep seams off.
void ResetTimingSeams();

}  // namespace QorInternal
