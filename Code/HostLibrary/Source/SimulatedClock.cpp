// Simulated time: the clock, the schedule of the timers started in the mode, and the host's drive.
//
// The schedule holds one entry per running simulated timer: its callback, start, interval and next
// deadline, and its place in the order of starts. AdvanceTo holds the schedule's lock for the whole
// drive, ticks included, so that a tick costs no lock at all: the ticks' own starts and stops (on the
// driving thread) use the schedule without locking, while those of other threads wait until the drive
// has returned - so a timer cannot go away between its pick and its tick.
#include "RtQorApi/SimulatedClock.h"

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "TimingInternal.h"

namespace {

struct SEntry {
  CMsrTimer* timer = nullptr;
  QOR_TIMER_CALLBACK callback = nullptr;
  void* context = nullptr;
  QOR_TIMESTAMP start = 0;
  QOR_TIMESTAMP interval = 0;
  QOR_TIMESTAMP deadline = 0;
  uint64_t order = 0;  // the place of its Start among all starts
};

struct SSchedule {
  std::mutex mutex;  // entries and nextOrder; held by AdvanceTo while it drives
  std::vector<SEntry> entries;
  uint64_t nextOrder = 0;
};

// Never destroyed: a timer in a static object may still stop while the process exits.
SSchedule& Schedule() {
  alignas(SSchedule) static unsigned char storage[sizeof(SSchedule)];
  static SSchedule* const schedule = new (storage) SSchedule();
  return *schedule;
}

std::atomic<bool> g_on{false};
std::atomic<QOR_TIMESTAMP> g_now{0};

// True on the thread inside AdvanceTo, which holds the schedule's lock already.
thread_local bool t_driving = false;

// The schedule's lock, unless this thread drives (and holds it).
class CScheduleLock {
 public:
  explicit CScheduleLock(SSchedule& schedule) : m_lock(schedule.mutex, std::defer_lock) {
    if (!t_driving) m_lock.lock();
  }

 private:
  std::unique_lock<std::mutex> m_lock;
};

// The clock never goes back: a Sleep inside a tick may have moved it past the deadline.
void RaiseClockTo(QOR_TIMESTAMP reading) {
  QOR_TIMESTAMP now = g_now.load(std::memory_order_acquire);
  while (now < reading && !g_now.compare_exchange_weak(now, reading, std::memory_order_acq_rel)) {
  }
}

// The entry with the earliest deadline not after until; ties go to the earlier start.
const SEntry* Earliest(const std::vector<SEntry>& entries, QOR_TIMESTAMP until) {
  const SEntry* best = nullptr;
  for (const SEntry& entry : entries) {
    if (entry.deadline > until) continue;
    if (best == nullptr || entry.deadline < best->deadline ||
        (entry.deadline == best->deadline && entry.order < best->order)) {
      best = &entry;
    }
  }
  return best;
}

// The timer's next deadline: the first of its grid after the time its tick ran at, so deadlines that
// a late tick passed are dropped, never replayed back-to-back.
void MoveOn(std::vector<SEntry>& entries, CMsrTimer* timer, uint64_t order, QOR_TIMESTAMP ranAt) {
  for (SEntry& entry : entries) {
    if (entry.timer != timer || entry.order != order) continue;  // stopped, or restarted by a tick
    entry.deadline = entry.start + ((ranAt - entry.start) / entry.interval + 1) * entry.interval;
    return;
  }
}

bool AnyTimerRuns() { return QorInternal::RunningTimerCount() > 0; }

}  // namespace

namespace QorInternal {

bool IsSimulatedTimeOn() { return g_on.load(std::memory_order_acquire); }
QOR_TIMESTAMP SimulatedNow() { return g_now.load(std::memory_order_acquire); }

bool SleepSimulatedIfOn(uint32_t milliseconds) {
  if (!IsSimulatedTimeOn()) return false;
  g_now.fetch_add(static_cast<QOR_TIMESTAMP>(milliseconds) * kTicksPerMillisecond, std::memory_order_acq_rel);
  return true;
}

bool ScheduleSimulatedTimer(CMsrTimer* timer, uint32_t intervalMs, QOR_TIMER_CALLBACK callback, void* context,
                            const std::function<bool()>& stillStarted) {
  SSchedule& schedule = Schedule();
  const CScheduleLock lock(schedule);
  if (!stillStarted()) return true;
  SEntry entry;
  entry.timer = timer;
  entry.callback = callback;
  entry.context = context;
  entry.start = SimulatedNow();
  entry.interval = static_cast<QOR_TIMESTAMP>(intervalMs) * kTicksPerMillisecond;
  entry.deadline = entry.start + entry.interval;
  entry.order = schedule.nextOrder++;
  try {
    schedule.entries.push_back(entry);
  } catch (...) {
    return false;
  }
  return true;
}

void UnscheduleSimulatedTimer(CMsrTimer* timer) {
  SSchedule& schedule = Schedule();
  const CScheduleLock lock(schedule);
  std::vector<SEntry>& entries = schedule.entries;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->timer == timer) {
      entries.erase(it);  // keeps the others' order: ties are broken by order, not by place
      return;
    }
  }
}

void ResetSimulatedTime() {
  g_on.store(false, std::memory_order_release);
  g_now.store(0, std::memory_order_release);
  SSchedule& schedule = Schedule();
  const CScheduleLock lock(schedule);
  schedule.entries.clear();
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
  const CScheduleLock lock(schedule);
  const SEntry* next = Earliest(schedule.entries, INT64_MAX);
  if (next == nullptr) return FALSE;
  if (deadline != nullptr) *deadline = next->deadline;
  return TRUE;
}

HRESULT CSimulatedClock::AdvanceTo(QOR_TIMESTAMP until, uint64_t* ticksRun) {
  if (ticksRun != nullptr) *ticksRun = 0;
  if (!QorInternal::IsSimulatedTimeOn()) return QOR_E_NOT_STARTED;
  if (QorInternal::InsideTimerTick()) return QOR_E_TIMER;
  SSchedule& schedule = Schedule();
  std::lock_guard<std::mutex> drive(schedule.mutex);
  t_driving = true;
  uint64_t ran = 0;
  for (;;) {
    const SEntry* next = Earliest(schedule.entries, until);
    if (next == nullptr) break;
    // Copied: the tick may start or stop timers, which changes the entries.
    const SEntry entry = *next;
    RaiseClockTo(entry.deadline);
    const QOR_TIMESTAMP ranAt = QorInternal::SimulatedNow();
    QorInternal::RunSimulatedTick(*entry.timer, entry.callback, entry.context);
    ++ran;
    MoveOn(schedule.entries, entry.timer, entry.order, ranAt);
  }
  t_driving = false;
  RaiseClockTo(until);
  if (ticksRun != nullptr) *ticksRun = ran;
  return S_OK;
}
