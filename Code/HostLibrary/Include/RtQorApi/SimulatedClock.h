// CSimulatedClock: the library in simulated time, for hosts that want long acquisitions without
// waiting for them. Turned on before the plug-in starts (before InitDriver), the mode makes
// - CQorNode::GetTimeStamp read the simulated clock, which starts at a reading the host chooses;
// - every CMsrTimer started meanwhile run no thread: its ticks run on the thread that calls AdvanceTo,
//   each at its exact deadline (start + (k + 1) * interval), all timers' ticks in deadline order and
//   ticks with the same deadline in the order their timers were started;
// - CThreadTool::Sleep move the simulated clock on by the wait instead of waiting.
// While the mode is off nothing of this is in the way: the real clock, timer threads and waits.
//
// Concurrency: every function may be called from any thread. AdvanceTo runs the ticks on its caller's
// thread, one caller at a time (a second caller waits for the first). A simulated timer's Start, Stop
// or destruction from another thread waits until a running AdvanceTo has returned (the ticks' own
// calls do not wait).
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
  // Runs every tick that falls due up to and including until, in order, the clock reading each
  // tick's deadline while it runs (a tick that a Sleep made late runs at once, and its timer goes on at
  // the next deadline of its grid, as a late real timer does). Then the clock reads until, unless a
  // Sleep inside a tick moved it past. ticksRun (may be null) receives how many ticks ran.
  // Refused with QOR_E_NOT_STARTED while the mode is off and with QOR_E_TIMER from inside a tick.
  static HRESULT AdvanceTo(QOR_TIMESTAMP until, uint64_t* ticksRun);
};
