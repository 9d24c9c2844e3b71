// CMsrTimer: a periodic timer that runs its callback on a thread of its own, a new thread for each
// start (in simulated time too, driven by CSimulatedClock).
#pragma once

#include "RtQorApi/QorTypes.h"

typedef void(QOR_CDECL* QOR_TIMER_CALLBACK)(void* context);

class CTimerEngine;

// The longest interval a timer takes, in ms (about 24.8 days): every platform's wait can express it.
constexpr uint32_t QOR_TIMER_MAX_INTERVAL_MS = 0x7FFFFFFFu;

class QORAPI CMsrTimer {
 public:
  CMsrTimer();
  CMsrTimer(const CMsrTimer&) = delete;
  CMsrTimer& operator=(const CMsrTimer&) = delete;
  // Stops a running timer first.
  ~CMsrTimer();

  // Calls callback(context) every intervalMs milliseconds until Stop. With ET_TIMER_PERIODIC_ABSOLUTE
  // tick k is due at start + (k + 1) * interval: a late tick never shifts the later ones. Refused
  // (negative) for an interval of 0 or above QOR_TIMER_MAX_INTERVAL_MS, a null callback, a definition it does not know, or a timer that
  // runs already.
  HRESULT Start(uint32_t intervalMs, void* context, QOR_TIMER_CALLBACK callback, ET_TIMER_DEFINITION definition);
  // Returns when no tick runs any more and none will; 0 also for a timer that does not run. Called
  // from the timer's own callback it only ends the ticking.
  HRESULT Stop();

  BOOL IsRunning() const;
  uint32_t GetInterval() const;
  void* GetContext() const;
  // Ticks run since the last Start.
  uint64_t GetTickCount() const;

  // The library's own engine of the timer. Not for use outside the library.
  CTimerEngine& Engine() const { return *m_pEngine; }

 private:
  CTimerEngine* m_pEngine;
};
