// CTimerProgress: how far the running timers have ticked, for a host that puts what the timers'
// threads deliver into time order. A plug-in whose tick delivers everything due up to the clock
// reading it takes at the tick's start has delivered, once every running timer has finished a tick
// that began at or after a reading, every sample stamped up to that reading.
//
// A host may hold back what a timer's thread delivers and hand it on in bulk: the tick-end hook runs
// on the timer's thread after each tick, with waiting TRUE when the timer is about to wait (after
// every tick on the real clock and of a manual timer; once the timer's share of an AdvanceTo has run
// in simulated time). It returns TRUE when the host has handed on everything the timer's ticks
// delivered so far, which it must do when waiting; only then do those ticks count as passed.
//
// Concurrency: any thread, at any time; the answer is a moment's (a timer may tick on meanwhile).
#pragma once

#include "RtQorApi/QorTypes.h"

typedef BOOL(QOR_CDECL* QOR_TICK_END_HOOK)(void* context, BOOL waiting);

class QORAPI CTimerProgress {
 public:
  // The least, over the timers started and not stopped, of the clock reading as each one's last
  // finished tick began (INT64_MIN while one has not finished a tick since its start), on the clock
  // the ticks read (real, manual or simulated). FALSE, and *passed untouched, when no timer runs.
  static BOOL GetPassedTime(QOR_TIMESTAMP* passed);

  // The host's hook (null: none), one per process; set it while no timer runs.
  static void SetTickEndHook(QOR_TICK_END_HOOK hook, void* context);
  // TRUE on a thread that runs a timer's tick now: what it delivers is followed by the hook.
  static BOOL IsInsideTick();
};
