// What the clock, the timers and CThreadTool::Sleep share inside the library: the real monotonic
// clock and the state of the timing test seams (kept in TestSeamsTiming.cpp).
#pragma once

#include "RtQorApi/MsrTimer.h"
#include "RtQorApi/QorTypes.h"

namespace QorInternal {

// Ticks of 100 ns of the system's monotonic clock, whatever the seams say. The timer threads keep
// their deadlines on this clock.
QOR_TIMESTAMP MonotonicNow();
constexpr QOR_TIMESTAMP kTicksPerSecond = 10000000;
constexpr QOR_TIMESTAMP kTicksPerMillisecond = 10000;

// Manual clock seam.
bool IsManualClockOn();
QOR_TIMESTAMP ManualClockNow();
// The frequency that the seam set; 0.0 when none is set.
double ManualClockFrequency();

// Manual timer seam: timers started while it is on run no thread.
bool AreManualTimersOn();

// Recorded sleep seam: true when the wait was recorded (and must not be waited for).
bool RecordSleepIfAsked(uint32_t milliseconds);

// The running timers, in the order of their Start (MsrTimer.cpp).
uint32_t RunningTimerCount();
CMsrTimer* RunningTimerAt(uint32_t index);
// One tick of a timer that runs without a thread of its own; false for any other timer.
bool FireManualTimer(CMsrTimer& timer);

}  // namespace QorInternal
