// CSimulatedClock: the library in simulated time, for hosts that want long acquisitions without
// waiting for them. Turned on before the plug-in starts (before InitDriver), the mode makes
// - CQorNode::GetTimeStamp read the simulated clock, which starts at a reading the host chooses;
// - every CMsrTimer started meanwhile run its ticks on a thread of its own, a new one for each start
//   (as a real timer does), each tick at its exact deadline (start + (k + 1) * interval) and reading
//   that deadline as its clock. The timers run side by side: AdvanceTo lets every timer run its ticks
//   due up to until on its own thread, and returns once all have, so the host's own calls between two
//   AdvanceTo come between the ticks. No order across timers holds within one AdvanceTo;
// - CThreadTool::Sleep move the simulated clock on by the wait instead of waiting (inside a tick, that
//   timer's own reading only: its tick is late, the others are not).
// While the mode is off nothing of this is in the way: the real clock, timer threads and waits.
//
// Concurrency: every function may be called from any thread. AdvanceTo waits for the ticks it lets
// run, one caller at a time (a second caller waits for the first). A simulated timer's Start, Stop or
// destruction from another thread waits until a running AdvanceTo has returned; from a tick, Start
// joins the running AdvanceTo at once and Stop waits only for that timer's tick in progress.
#pragma once

#include "RtQorApi/QorTypes.h"

class QORAPI CSimulatedClock {
 public:
  // Turns the mode on with the clock reading start. Refused with QOR_E_CLOCK_BUSY while any timer
  // runs (a timer keeps the kind of time it was started in).
  static HRESULT Enable(QOR_TIMESTAMP start);
  // Enable with the real clock's reading now, so that time stamps look like a real run's.
  static HRESULT EnableAtRealTime();
  // Back to real time; refused with QOR_E_CLOCK_BUSY while any timer runs. S_OK also when off.
  static HRESULT Disable();
  static BOOL IsEnabled();

  // The simulated clock's reading (what GetTimeStamp returns while the mode is on).
  static QOR_TIMESTAMP GetTime();
  // The deadline of the next tick that AdvanceTo would run; FALSE when no simulated timer runs.
  static BOOL GetNextDeadline(QOR_TIMESTAMP* deadline);
  // Runs every tick that falls due up to and including until, each timer's in order on its thread, the
  // clock reading each tick's deadline while it runs (a tick that a Sleep made late runs at once, and
  // its timer goes on at the next deadline of its grid, as a late real timer does). A timer's ticks
  // start at no earlier reading than the clock's as AdvanceTo was called. Then the clock reads until,
  // unless a Sleep inside a tick moved a timer past. ticksRun (may be null) receives how many ticks ran.
  // Refused with QOR_E_NOT_STARTED while the mode is off and with QOR_E_TIMER from inside a tick.
  static HRESULT AdvanceTo(QOR_TIMESTAMP until, uint64_t* ticksRun);
};
