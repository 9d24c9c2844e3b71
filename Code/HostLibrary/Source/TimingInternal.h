// What the clock, the timers and CThreadTool::Sleep share inside the library: the real monotonic
// clock and the state of the timing test seams (kept in TestSeamsTiming.cpp).
#pragma once

#include <functional>

#include "RtQorApi/MsrTimer.h"
#include "RtQorApi/QorTypes.h"
#include "RtQorApi/TimerProgress.h"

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

// Simulated time (SimulatedClock.cpp): the mode, its clock, and the schedule of the timers started in
// it. A scheduled timer is taken off the schedule when it stops, before its engine can go away.
bool IsSimulatedTimeOn();
QOR_TIMESTAMP SimulatedNow();
// CThreadTool::Sleep in simulated time moves the clock on; false (nothing done) while the mode is off.
bool SleepSimulatedIfOn(uint32_t milliseconds);
// First deadline: the clock's reading now + interval. Schedules nothing (and succeeds) when stillStarted,
// asked under the schedule's lock, says that a Stop came in between. False when out of memory.
bool ScheduleSimulatedTimer(CMsrTimer* timer, uint32_t intervalMs, QOR_TIMER_CALLBACK callback, void* context,
                            const std::function<bool()>& stillStarted);
void UnscheduleSimulatedTimer(CMsrTimer* timer);
// Turns the mode off and forgets the schedule, whatever runs (QorTest::Reset).
void ResetSimulatedTime();

// The running timers, in the order of their Start (MsrTimer.cpp).
uint32_t RunningTimerCount();
CMsrTimer* RunningTimerAt(uint32_t index);
// The least, over the running timers, of the clock reading as each one's last finished tick began
// (INT64_MIN for one that has not finished a tick); false when no timer runs.
bool OldestPassedTime(QOR_TIMESTAMP* passed);
// The host's tick-end hook (CTimerProgress), and its call on a timer's thread.
void SetTickEndHook(QOR_TICK_END_HOOK hook, void* context);
// True when the ticks so far count as passed (no hook, or the hook handed everything on).
bool RunTickEndHook(bool waiting);
// The end of a simulated timer's share of an AdvanceTo, on its worker thread: the hook, then its ticks
// count as passed.
void EndSimulatedShare(CMsrTimer& timer);
// After a simulated tick with more to follow in the same AdvanceTo: the hook may hand on what it holds.
void AfterSimulatedTick(CMsrTimer& timer);
// One tick of a timer that runs without a thread of its own; false for any other timer.
bool FireManualTimer(CMsrTimer& timer);
// One tick of a timer on the simulated schedule, on the timer's worker thread (SimulatedClock.cpp),
// whose join in Stop keeps the timer from going away meanwhile.
void RunSimulatedTick(CMsrTimer& timer, QOR_TIMER_CALLBACK callback, void* context);
// True on a thread that runs a timer's callback now.
bool InsideTimerTick();

}  // namespace QorInternal
