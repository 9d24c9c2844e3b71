// CTimerProgress: how far the running timers have ticked, for a host that puts what the timers'
// threads deliver into time order. A plug-in whose tick delivers everything due up to the clock
// reading it takes at the tick's start has delivered, once every running timer has finished a tick
// that began at or after a reading, every sample stamped up to that reading.
//
// Concurrency: any thread, at any time; the answer is a moment's (a timer may tick on meanwhile).
#pragma once

#include "RtQorApi/QorTypes.h"

class QORAPI CTimerProgress {
 public:
  // The least, over the timers started and not stopped, of the clock reading as each one's last
  // finished tick began (INT64_MIN while one has not finished a tick since its start), on the clock
  // the ticks read (real, manual or simulated). FALSE, and *passed untouched, when no timer runs.
  static BOOL GetPassedTime(QOR_TIMESTAMP* passed);
};
