// Simulated time: the clock, the timers started in the mode, and the host's drive.
//
// Each start of a simulated timer makes a worker: a thread of its own (new for every start, so that
// whatever the thread keeps - the C library's rand state, say - starts afresh as on a real timer's
// thread), the timer's grid (start, interval, next deadline) and the worker's own clock reading.
// AdvanceTo opens an epoch up to its `until`: every worker runs its timer's ticks due up to and
// including until on its own thread, side by side with the others, each reading its own clock (the
// tick's deadline, or later after a Sleep in a tick); the drive waits until every worker has finished
// the epoch, then the shared clock reads until (or the latest worker's reading, when a Sleep moved one
// past). Between epochs every worker waits, so the host's own calls (writes, stops) come between
// ticks, exactly at the shared clock's reading.
//
// Locks: the schedule's mutex guards the worker list and the epoch; a worker holds it only between
// ticks, never while its callback runs. A worker's stop flag and in-tick flag are atomics read per
// tick without the lock (a stop and a tick start announce themselves first, then look at the other:
// one of the two sees the other). The worker's clock, deadline and tick count belong to its thread
// during an epoch and to the lock holder between epochs.
#include "RtQorApi/SimulatedClock.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "Platform/WinApi.h"
#include "TimingInternal.h"

namespace {

struct SWorker {
  CMsrTimer* timer = nullptr;
  QOR_TIMER_CALLBACK callback = nullptr;
  void* context = nullptr;
  QOR_TIMESTAMP start = 0;
  QOR_TIMESTAMP interval = 0;
  std::atomic<QOR_TIMESTAMP> deadline{0};
  QOR_TIMESTAMP clock = 0;  // this worker's reading: GetTimeStamp on its thread
  uint64_t ticks = 0;       // ticks run in the present epoch
  std::atomic<bool> stopped{false};
  std::atomic<bool> inTick{false};
  bool owesEpoch = false;    // counted in the running epoch and not yet done with it
  bool joinClaimed = false;  // someone joins its thread (only one may)
  std::condition_variable wake;
  std::thread thread;
  DWORD process = ::GetCurrentProcessId();  // the process whose thread this is (another after a fork)
};

struct SSchedule {
  std::mutex drive;  // one AdvanceTo at a time
  std::mutex mutex;  // workers and the epoch
  std::condition_variable changed;  // an epoch ended, a worker finished one, a tick ended for a stopper
  std::vector<std::unique_ptr<SWorker>> workers;
  bool epochRunning = false;
  QOR_TIMESTAMP epochStart = 0;
  QOR_TIMESTAMP until = 0;
  uint32_t pending = 0;     // workers that still owe the running epoch
  uint64_t ticksRun = 0;    // in the running epoch
};

// Never destroyed: a timer in a static object may still stop while the process exits.
SSchedule& Schedule() {
  alignas(SSchedule) static unsigned char storage[sizeof(SSchedule)];
  static SSchedule* const schedule = new (storage) SSchedule();
  return *schedule;
}

std::atomic<bool> g_on{false};
std::atomic<QOR_TIMESTAMP> g_now{0};

// The worker whose thread this is; null on every other thread.
thread_local SWorker* t_worker = nullptr;

// The shared clock never goes back: a Sleep inside a tick may have moved a worker past until.
void RaiseClockTo(QOR_TIMESTAMP reading) {
  QOR_TIMESTAMP now = g_now.load(std::memory_order_acquire);
  while (now < reading && !g_now.compare_exchange_weak(now, reading, std::memory_order_acq_rel)) {
  }
}

// Ends the worker's part in the running epoch (under the lock).
void Settle(SSchedule& schedule, SWorker& worker) {
  if (!worker.owesEpoch) return;
  worker.owesEpoch = false;
  schedule.ticksRun += worker.ticks;
  worker.ticks = 0;
  if (--schedule.pending == 0) schedule.changed.notify_all();
}

// The ticks of one epoch, without the lock. A tick starts only while the timer is not stopped: the
// tick announces itself, then looks at the stop; a stopper stops, then waits for the announcement to
// go.
void RunEpoch(SWorker& worker, QOR_TIMESTAMP epochStart, QOR_TIMESTAMP until) {
  if (worker.clock < epochStart) worker.clock = epochStart;
  for (;;) {
    const QOR_TIMESTAMP deadline = worker.deadline.load(std::memory_order_relaxed);
    if (deadline > until) return;
    worker.inTick.store(true);
    if (worker.stopped.load()) {
      worker.inTick.store(false);
      return;
    }
    // A tick made late (by a Sleep in an earlier one) runs at once, at the worker's reading.
    if (worker.clock < deadline) worker.clock = deadline;
    const QOR_TIMESTAMP ranAt = worker.clock;
    QorInternal::RunSimulatedTick(*worker.timer, worker.callback, worker.context);
    QorInternal::AfterSimulatedTick(*worker.timer);
    ++worker.ticks;
    worker.inTick.store(false);
    // The first deadline of the grid after the tick's reading: deadlines that a late tick passed are
    // dropped, never replayed back-to-back.
    worker.deadline.store(worker.start + ((ranAt - worker.start) / worker.interval + 1) * worker.interval,
                          std::memory_order_relaxed);
  }
}

void WorkerMain(SSchedule& schedule, SWorker& worker) {
  t_worker = &worker;
  std::unique_lock<std::mutex> lock(schedule.mutex);
  for (;;) {
    worker.wake.wait(lock, [&worker] { return worker.stopped.load() || worker.owesEpoch; });
    if (worker.stopped.load()) break;
    const QOR_TIMESTAMP epochStart = schedule.epochStart;
    const QOR_TIMESTAMP until = schedule.until;
    lock.unlock();
    RunEpoch(worker, epochStart, until);
    // What the ticks delivered goes to the host, and they count as passed, before the epoch ends.
    QorInternal::EndSimulatedShare(*worker.timer);
    lock.lock();
    Settle(schedule, worker);
    // A stopper from another tick may wait for this tick's end.
    schedule.changed.notify_all();
  }
  Settle(schedule, worker);
  schedule.changed.notify_all();
  t_worker = nullptr;
}

// The worker of a running start of timer (not stopped); null when none (under the lock).
SWorker* RunningWorkerOf(SSchedule& schedule, const CMsrTimer* timer) {
  for (const std::unique_ptr<SWorker>& worker : schedule.workers) {
    if (worker->timer == timer && !worker->stopped.load()) return worker.get();
  }
  return nullptr;
}

// Joins the worker's thread and takes it off the list; the lock is released meanwhile. The caller
// claimed the join.
void JoinAndRemove(SSchedule& schedule, std::unique_lock<std::mutex>& lock, SWorker* worker) {
  // A child of fork inherits its parent's workers but none of their threads: a join, or the end of
  // a condition variable that such a thread waited on, would wait for ever. The worker is left
  // behind on purpose.
  const bool inherited = worker->process != ::GetCurrentProcessId();
  lock.unlock();
  if (!inherited && worker->thread.joinable()) worker->thread.join();
  lock.lock();
  std::vector<std::unique_ptr<SWorker>>& workers = schedule.workers;
  for (auto it = workers.begin(); it != workers.end(); ++it) {
    if (it->get() == worker) {
      if (inherited) it->release();
      workers.erase(it);
      return;
    }
  }
}

// Joins every worker that stopped from its own tick and that nobody else joins (under the lock).
void JoinStoppedWorkers(SSchedule& schedule, std::unique_lock<std::mutex>& lock) {
  for (;;) {
    SWorker* stopped = nullptr;
    for (const std::unique_ptr<SWorker>& worker : schedule.workers) {
      if (worker->stopped.load() && !worker->joinClaimed) {
        stopped = worker.get();
        break;
      }
    }
    if (stopped == nullptr) return;
    stopped->joinClaimed = true;
    JoinAndRemove(schedule, lock, stopped);
  }
}

// Threads other than the workers' wait for the running epoch to end before they change the list: the
// host's calls come between the ticks.
void WaitForEpochEnd(SSchedule& schedule, std::unique_lock<std::mutex>& lock) {
  if (t_worker != nullptr) return;
  schedule.changed.wait(lock, [&schedule] { return !schedule.epochRunning; });
}

bool AnyTimerRuns() { return QorInternal::RunningTimerCount() > 0; }

}  // namespace

namespace QorInternal {

bool IsSimulatedTimeOn() { return g_on.load(std::memory_order_acquire); }

QOR_TIMESTAMP SimulatedNow() {
  if (t_worker != nullptr) return t_worker->clock;
  return g_now.load(std::memory_order_acquire);
}

bool SleepSimulatedIfOn(uint32_t milliseconds) {
  if (!IsSimulatedTimeOn()) return false;
  const QOR_TIMESTAMP wait = static_cast<QOR_TIMESTAMP>(milliseconds) * kTicksPerMillisecond;
  if (t_worker != nullptr) {
    t_worker->clock += wait;  // only this timer's tick is late
  } else {
    g_now.fetch_add(wait, std::memory_order_acq_rel);
  }
  return true;
}

bool ScheduleSimulatedTimer(CMsrTimer* timer, uint32_t intervalMs, QOR_TIMER_CALLBACK callback, void* context,
                            const std::function<bool()>& stillStarted) {
  SSchedule& schedule = Schedule();
  std::unique_lock<std::mutex> lock(schedule.mutex);
  WaitForEpochEnd(schedule, lock);
  if (!stillStarted()) return true;
  std::unique_ptr<SWorker> worker(new (std::nothrow) SWorker());
  if (!worker) return false;
  worker->timer = timer;
  worker->callback = callback;
  worker->context = context;
  worker->start = SimulatedNow();
  worker->clock = worker->start;
  worker->interval = static_cast<QOR_TIMESTAMP>(intervalMs) * kTicksPerMillisecond;
  worker->deadline.store(worker->start + worker->interval, std::memory_order_relaxed);
  // Started from a tick: the timer takes part in the running epoch at once.
  if (schedule.epochRunning) {
    worker->owesEpoch = true;
    ++schedule.pending;
  }
  SWorker* const started = worker.get();
  try {
    schedule.workers.push_back(std::move(worker));
    started->thread = std::thread(WorkerMain, std::ref(schedule), std::ref(*started));
  } catch (...) {
    if (started->owesEpoch) {
      started->owesEpoch = false;
      --schedule.pending;
    }
    if (!schedule.workers.empty() && schedule.workers.back().get() == started) schedule.workers.pop_back();
    return false;
  }
  return true;
}

void UnscheduleSimulatedTimer(CMsrTimer* timer) {
  SSchedule& schedule = Schedule();
  std::unique_lock<std::mutex> lock(schedule.mutex);
  WaitForEpochEnd(schedule, lock);
  SWorker* const worker = RunningWorkerOf(schedule, timer);
  if (worker == nullptr) return;
  worker->stopped.store(true);
  worker->wake.notify_all();
  // From the timer's own tick: the worker ends once the tick returns; the drive joins it.
  if (worker == t_worker) return;
  // From another worker's tick: wait for a tick of this one that runs now (a real timer's Stop waits
  // for its tick the same way).
  schedule.changed.wait(lock, [worker] { return !worker->inTick.load(); });
  worker->joinClaimed = true;
  JoinAndRemove(schedule, lock, worker);
}

void ResetSimulatedTime() {
  g_on.store(false, std::memory_order_release);
  g_now.store(0, std::memory_order_release);
  SSchedule& schedule = Schedule();
  std::unique_lock<std::mutex> lock(schedule.mutex);
  for (const std::unique_ptr<SWorker>& worker : schedule.workers) {
    worker->stopped.store(true);
    worker->wake.notify_all();
  }
  JoinStoppedWorkers(schedule, lock);
}

}  // namespace QorInternal

HRESULT CSimulatedClock::Enable(QOR_TIMESTAMP start) {
  if (AnyTimerRuns()) return QOR_E_CLOCK_BUSY;
  g_now.store(start, std::memory_order_release);
  g_on.store(true, std::memory_order_release);
  return S_OK;
}

HRESULT CSimulatedClock::EnableAtRealTime() { return Enable(QorInternal::MonotonicNow()); }

HRESULT CSimulatedClock::Disable() {
  if (!QorInternal::IsSimulatedTimeOn()) return S_OK;
  if (AnyTimerRuns()) return QOR_E_CLOCK_BUSY;
  g_on.store(false, std::memory_order_release);
  return S_OK;
}

BOOL CSimulatedClock::IsEnabled() { return QorInternal::IsSimulatedTimeOn() ? TRUE : FALSE; }

QOR_TIMESTAMP CSimulatedClock::GetTime() { return QorInternal::SimulatedNow(); }

BOOL CSimulatedClock::GetNextDeadline(QOR_TIMESTAMP* deadline) {
  SSchedule& schedule = Schedule();
  std::unique_lock<std::mutex> lock(schedule.mutex);
  WaitForEpochEnd(schedule, lock);
  bool any = false;
  QOR_TIMESTAMP earliest = 0;
  for (const std::unique_ptr<SWorker>& worker : schedule.workers) {
    if (worker->stopped.load()) continue;
    const QOR_TIMESTAMP next = worker->deadline.load(std::memory_order_relaxed);
    if (!any || next < earliest) earliest = next;
    any = true;
  }
  if (!any) return FALSE;
  if (deadline != nullptr) *deadline = earliest;
  return TRUE;
}

HRESULT CSimulatedClock::AdvanceTo(QOR_TIMESTAMP until, uint64_t* ticksRun) {
  if (ticksRun != nullptr) *ticksRun = 0;
  if (!QorInternal::IsSimulatedTimeOn()) return QOR_E_NOT_STARTED;
  if (QorInternal::InsideTimerTick() || t_worker != nullptr) return QOR_E_TIMER;
  SSchedule& schedule = Schedule();
  std::lock_guard<std::mutex> drive(schedule.drive);
  std::unique_lock<std::mutex> lock(schedule.mutex);
  schedule.epochRunning = true;
  schedule.epochStart = g_now.load(std::memory_order_acquire);
  schedule.until = until;
  schedule.pending = 0;
  schedule.ticksRun = 0;
  for (const std::unique_ptr<SWorker>& worker : schedule.workers) {
    if (worker->stopped.load()) continue;
    worker->owesEpoch = true;
    worker->ticks = 0;
    ++schedule.pending;
    worker->wake.notify_all();
  }
  schedule.changed.wait(lock, [&schedule] { return schedule.pending == 0; });
  QOR_TIMESTAMP latest = until;
  for (const std::unique_ptr<SWorker>& worker : schedule.workers) {
    if (worker->clock > latest) latest = worker->clock;
  }
  RaiseClockTo(latest);
  schedule.epochRunning = false;
  const uint64_t ran = schedule.ticksRun;
  JoinStoppedWorkers(schedule, lock);
  schedule.changed.notify_all();
  if (ticksRun != nullptr) *ticksRun = ran;
  return S_OK;
}
