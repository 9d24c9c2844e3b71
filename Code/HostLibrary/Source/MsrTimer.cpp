// CMsrTimer and its engine.
//
// A started timer runs its ticks on a thread of its own. Tick k (k = 0, 1, ...) is due at
// start + (k + 1) * interval on the monotonic clock, so a late tick never shifts the later ones:
// - Linux: a periodic timerfd on CLOCK_MONOTONIC with an absolute first expiry keeps that grid in the
//   kernel; an eventfd wakes the thread for Stop.
// - Windows: the thread waits for the stop event until the next deadline of the grid, with the
//   system timer at 1 ms resolution (timeBeginPeriod) while the timer runs.
// A late timer (a callback that ran longer than the interval, or a thread that was not scheduled) runs
// one tick for all the deadlines that passed meanwhile and then keeps to the grid: missed deadlines
// are dropped, never replayed back-to-back. GetTickCount counts the ticks that ran.
//
// A timer started while the library is in simulated time runs its ticks on a worker thread of the
// simulated schedule (SimulatedClock.cpp), a new thread for every start, which keeps the deadlines and
// runs the ticks as the host drives the clock. So that no lock order can deadlock, a simulated timer
// takes the schedule's lock only while it holds none of its own: Start puts the timer on the schedule
// after its control lock is released (checking that this very start still stands), Stop takes it off
// (joining the worker) before and once more after taking its control lock (the second time for a
// Start that raced it).
//
// Every timer keeps the clock reading as its last finished tick began (PassedTime), published after the
// host's tick-end hook ran on the timer's thread: after every tick of a thread or manual timer, at the
// end of its share of each AdvanceTo for a simulated one. A host whose plug-in delivers in each tick
// everything due up to the tick's reading knows, from the least of these over the running timers, up
// to which time stamp it holds every sample (CTimerProgress).
//
// Stop from outside the ticks marks the timer stopped, wakes the thread, waits for a running tick to
// end and joins the thread: when it returns, no tick runs and none will. Stop from inside the timer's
// own callback only marks it stopped (waiting there would wait for itself); the thread ends after
// that callback returns and is joined by the next Start, Stop or the destructor.
#include "RtQorApi/MsrTimer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "Clock.h"
#include "Platform/WinApi.h"
#include "TimingInternal.h"

#ifdef _WIN32
#  include <mmsystem.h>
#else
#  include <cerrno>
#  include <cstring>

#  include <poll.h>
#  include <sys/eventfd.h>
#  include <sys/timerfd.h>
#  include <time.h>
#  include <unistd.h>
#endif

namespace {

constexpr uint32_t kMaxIntervalMs = QOR_TIMER_MAX_INTERVAL_MS;

#ifdef _WIN32
class OwnedHandle {
 public:
  OwnedHandle() = default;
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { Reset(); }
  void Reset(HANDLE handle = nullptr) {
    if (m_handle != nullptr) ::CloseHandle(m_handle);
    m_handle = handle;
  }
  HANDLE Get() const { return m_handle; }

 private:
  HANDLE m_handle = nullptr;
};
#else
class OwnedFd {
 public:
  OwnedFd() = default;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { Reset(); }
  void Reset(int fd = -1) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }
  int Get() const { return m_fd; }

 private:
  int m_fd = -1;
};
#endif

// The timers started and not stopped, in the order of their Start. Never destroyed, so that a timer
// in a static object may still stop while the process exits.
struct TimerRegistry {
  std::mutex mutex;
  std::vector<CMsrTimer*> timers;
};

TimerRegistry& Registry() {
  alignas(TimerRegistry) static unsigned char storage[sizeof(TimerRegistry)];
  static TimerRegistry* const registry = new (storage) TimerRegistry();
  return *registry;
}

bool Register(CMsrTimer* timer) {
  TimerRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  try {
    registry.timers.push_back(timer);
  } catch (...) {
    return false;
  }
  return true;
}

void Unregister(CMsrTimer* timer) {
  TimerRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.timers.erase(std::remove(registry.timers.begin(), registry.timers.end(), timer), registry.timers.end());
}

// Where a timer's ticks come from; fixed at its Start.
enum class ETimerKind { Thread, Manual, Simulated };

ETimerKind KindForStart() {
  if (QorInternal::IsSimulatedTimeOn()) return ETimerKind::Simulated;
  return QorInternal::AreManualTimersOn() ? ETimerKind::Manual : ETimerKind::Thread;
}

}  // namespace

class CTimerEngine {
 public:
  explicit CTimerEngine(CMsrTimer& owner) : m_owner(owner) {}
  CTimerEngine(const CTimerEngine&) = delete;
  CTimerEngine& operator=(const CTimerEngine&) = delete;
  ~CTimerEngine() { Stop(); }

  HRESULT Start(uint32_t intervalMs, void* context, QOR_TIMER_CALLBACK callback, ET_TIMER_DEFINITION definition);
  HRESULT Stop();
  // One tick of a manual timer; false for any other kind or a stopped timer.
  bool FireManual();
  static bool InsideAnyTick() { return t_tickingEngine != nullptr; }
  // A tick of a simulated timer: the schedule, not this engine's lock, says that the timer runs, and
  // a Stop from another thread joins the worker that runs the tick.
  void RunScheduledTick(QOR_TIMER_CALLBACK callback, void* context);

  bool IsRunning() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_running;
  }
  uint32_t Interval() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_intervalMs;
  }
  void* Context() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_context;
  }
  uint64_t TickCount() const { return m_tickCount.load(std::memory_order_acquire); }
  // The clock reading as the last finished tick of this start began, as published; INT64_MIN before
  // the first.
  QOR_TIMESTAMP PassedTime() const { return m_passed.load(std::memory_order_acquire); }
  // On the thread that ran the ticks: the host's hook, then the ticks run so far count as passed if
  // it handed everything on (which it does when the timer is waiting).
  void PublishPassed(bool waiting);

 private:
  // Runs one tick unless the timer was stopped; false when stopped.
  bool RunTick(ETimerKind kind);
  // Sets up the wait objects, starts the thread; the timer is marked running and registered already.
  bool StartThread();
  void ThreadMain();
  void Wake();
  // Marks the timer stopped, takes it off the running list (when it ran) and wakes its thread; takes
  // it off the simulated schedule too when asked (from the timer's own tick).
  void EndRunning(bool unschedule);
  // Whether the start with this generation is the one that runs now (under m_stateMutex).
  bool RunsStart(uint64_t generation) const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_running && m_generation == generation;
  }
  bool IsSimulated() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_kind == ETimerKind::Simulated;
  }
  // Joins a thread that has ended its ticking and releases its wait objects. Not from that thread.
  void ReleaseThread();
  // The callback with this engine marked as ticking on the thread; then the tick's reading passed.
  void CallTick(QOR_TIMER_CALLBACK callback, void* context);

  CMsrTimer& m_owner;

  // Serialises Start and Stop called from outside the ticks (also several Stop at once). Never
  // taken by a tick, so a callback may call Stop without deadlock.
  std::mutex m_controlMutex;

  // Guards the fields below; m_idle signals m_ticksInProgress reaching 0.
  mutable std::mutex m_stateMutex;
  std::condition_variable m_idle;
  bool m_running = false;
  ETimerKind m_kind = ETimerKind::Thread;
  uint64_t m_generation = 0;  // counts the starts
  uint32_t m_ticksInProgress = 0;
  uint32_t m_intervalMs = 0;
  void* m_context = nullptr;
  QOR_TIMER_CALLBACK m_callback = nullptr;

  std::atomic<uint64_t> m_tickCount{0};
  std::atomic<QOR_TIMESTAMP> m_passed{INT64_MIN};
  QOR_TIMESTAMP m_finished = INT64_MIN;  // the reading of the last finished tick; its thread's own
  std::thread m_thread;
  DWORD m_threadProcess = 0;  // the process that made m_thread (another one after a fork)
#ifdef _WIN32
  OwnedHandle m_stopEvent;
  QOR_TIMESTAMP m_startTime = 0;
#else
  OwnedFd m_timerFd;
  OwnedFd m_wakeFd;
#endif

  // The engine whose callback runs on this thread (null outside a tick): tells Stop and Start
  // that they were called from inside a tick.
  static thread_local const CTimerEngine* t_tickingEngine;
};

thread_local const CTimerEngine* CTimerEngine::t_tickingEngine = nullptr;

HRESULT CTimerEngine::Start(uint32_t intervalMs, void* context, QOR_TIMER_CALLBACK callback,
                            ET_TIMER_DEFINITION definition) {
  if (intervalMs == 0 || intervalMs > kMaxIntervalMs || callback == nullptr ||
      definition != ET_TIMER_PERIODIC_ABSOLUTE) {
    return E_INVALIDARG;
  }
  // A restart from the timer's own callback would have to join the thread that runs it.
  if (t_tickingEngine == this) return QOR_E_TIMER;

  ETimerKind kind;
  uint64_t generation;
  {
    std::lock_guard<std::mutex> control(m_controlMutex);
    {
      std::lock_guard<std::mutex> lock(m_stateMutex);
      if (m_running) return QOR_E_TIMER;
    }
    ReleaseThread();  // a run that was stopped from its own callback

    kind = KindForStart();
    {
      std::lock_guard<std::mutex> lock(m_stateMutex);
      m_intervalMs = intervalMs;
      m_context = context;
      m_callback = callback;
      m_kind = kind;
      m_running = true;
      generation = ++m_generation;
      m_tickCount.store(0, std::memory_order_release);
      m_passed.store(INT64_MIN, std::memory_order_release);
      m_finished = INT64_MIN;
    }
    if (!Register(&m_owner)) {
      std::lock_guard<std::mutex> lock(m_stateMutex);
      m_running = false;
      return E_OUTOFMEMORY;
    }
    if (kind == ETimerKind::Thread && !StartThread()) {
      {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_running = false;
      }
      Unregister(&m_owner);
      ReleaseThread();
      return QOR_E_TIMER;
    }
  }
  if (kind == ETimerKind::Simulated &&
      !QorInternal::ScheduleSimulatedTimer(&m_owner, intervalMs, callback, context,
                                           [this, generation] { return RunsStart(generation); })) {
    Stop();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void CTimerEngine::EndRunning(bool unschedule) {
  bool wasRunning;
  ETimerKind kind;
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    wasRunning = m_running;
    kind = m_kind;
    m_running = false;
  }
  if (unschedule && wasRunning && kind == ETimerKind::Simulated) QorInternal::UnscheduleSimulatedTimer(&m_owner);
  if (wasRunning) Unregister(&m_owner);
  Wake();
}

HRESULT CTimerEngine::Stop() {
  if (t_tickingEngine == this) {
    // The thread ends as soon as this callback returns instead of at the next deadline. The wait
    // objects stay valid: they are released only after this tick has ended.
    EndRunning(true);
    return S_OK;
  }

  // Off the schedule first: no tick of it runs once this returns, and none starts.
  const bool simulated = IsSimulated();
  if (simulated) QorInternal::UnscheduleSimulatedTimer(&m_owner);
  {
    std::lock_guard<std::mutex> control(m_controlMutex);
    EndRunning(false);
    {
      // Manual ticks fired on other threads, and a thread tick that is running now.
      std::unique_lock<std::mutex> lock(m_stateMutex);
      // In a child of fork a tick that ran in the parent never ends here.
      if (m_threadProcess == ::GetCurrentProcessId()) m_idle.wait(lock, [this] { return m_ticksInProgress == 0; });
    }
    ReleaseThread();
  }
  // A Start on another thread may have put it on the schedule again meanwhile.
  if (simulated || IsSimulated()) QorInternal::UnscheduleSimulatedTimer(&m_owner);
  return S_OK;
}

bool CTimerEngine::FireManual() { return RunTick(ETimerKind::Manual); }

void CTimerEngine::RunScheduledTick(QOR_TIMER_CALLBACK callback, void* context) { CallTick(callback, context); }

void CTimerEngine::CallTick(QOR_TIMER_CALLBACK callback, void* context) {
  m_tickCount.fetch_add(1, std::memory_order_acq_rel);
  // Read before the callback, which reads the clock after: what is due by this reading is delivered.
  const QOR_TIMESTAMP reading = QorInternal::ClockNow();
  const CTimerEngine* const outer = t_tickingEngine;
  t_tickingEngine = this;
  callback(context);
  t_tickingEngine = outer;
  m_finished = reading;
}

void CTimerEngine::PublishPassed(bool waiting) {
  if (QorInternal::RunTickEndHook(waiting)) m_passed.store(m_finished, std::memory_order_release);
}

bool CTimerEngine::RunTick(ETimerKind kind) {
  QOR_TIMER_CALLBACK callback;
  void* context;
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_running || m_kind != kind) return false;
    ++m_ticksInProgress;
    callback = m_callback;
    context = m_context;
  }
  CallTick(callback, context);
  PublishPassed(true);
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (--m_ticksInProgress == 0) m_idle.notify_all();
  }
  return true;
}

void CTimerEngine::ReleaseThread() {
  if (m_thread.joinable() && m_threadProcess != ::GetCurrentProcessId()) {
    // A child of fork: the thread is its parent's and does not run here, so it is never joined (a
    // join would wait for it for ever); its handle is left behind on purpose.
    new std::thread(std::move(m_thread));
  }
  if (m_thread.joinable()) m_thread.join();
#ifdef _WIN32
  m_stopEvent.Reset();
#else
  m_timerFd.Reset();
  m_wakeFd.Reset();
#endif
}

#ifdef _WIN32

bool CTimerEngine::StartThread() {
  m_stopEvent.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (m_stopEvent.Get() == nullptr) return false;
  m_startTime = QorInternal::MonotonicNow();
  try {
    m_thread = std::thread(&CTimerEngine::ThreadMain, this);
    m_threadProcess = ::GetCurrentProcessId();
  } catch (...) {
    return false;
  }
  return true;
}

void CTimerEngine::Wake() {
  if (m_stopEvent.Get() != nullptr) ::SetEvent(m_stopEvent.Get());
}

void CTimerEngine::ThreadMain() {
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  ::timeBeginPeriod(1);
  const QOR_TIMESTAMP interval = static_cast<QOR_TIMESTAMP>(Interval()) * QorInternal::kTicksPerMillisecond;
  QOR_TIMESTAMP deadline = m_startTime + interval;
  for (;;) {
    const QOR_TIMESTAMP now = QorInternal::MonotonicNow();
    if (now < deadline) {
      // Rounded up, so that the wait never ends before the deadline.
      const QOR_TIMESTAMP waitTicks = deadline - now;
      const DWORD waitMs = static_cast<DWORD>((waitTicks + QorInternal::kTicksPerMillisecond - 1) /
                                              QorInternal::kTicksPerMillisecond);
      const DWORD result = ::WaitForSingleObject(m_stopEvent.Get(), waitMs);
      if (result == WAIT_TIMEOUT) continue;
      break;  // stopped (or the wait failed: the timer can no longer keep time)
    }
    if (!RunTick(ETimerKind::Thread)) break;
    // The next deadline of the grid after the time this tick was due at or after: deadlines that
    // passed while the tick was late are dropped.
    deadline = m_startTime + ((now - m_startTime) / interval + 1) * interval;
  }
  ::timeEndPeriod(1);
}

#else

bool CTimerEngine::StartThread() {
  m_timerFd.Reset(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC));
  m_wakeFd.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (m_timerFd.Get() < 0 || m_wakeFd.Get() < 0) return false;

  const uint32_t intervalMs = Interval();
  timespec start;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  itimerspec spec{};
  spec.it_interval.tv_sec = static_cast<time_t>(intervalMs / 1000);
  spec.it_interval.tv_nsec = static_cast<long>(intervalMs % 1000) * 1000000L;
  spec.it_value.tv_sec = start.tv_sec + spec.it_interval.tv_sec;
  spec.it_value.tv_nsec = start.tv_nsec + spec.it_interval.tv_nsec;
  if (spec.it_value.tv_nsec >= 1000000000L) {
    spec.it_value.tv_nsec -= 1000000000L;
    ++spec.it_value.tv_sec;
  }
  if (::timerfd_settime(m_timerFd.Get(), TFD_TIMER_ABSTIME, &spec, nullptr) != 0) return false;
  try {
    m_thread = std::thread(&CTimerEngine::ThreadMain, this);
    m_threadProcess = ::GetCurrentProcessId();
  } catch (...) {
    return false;
  }
  return true;
}

void CTimerEngine::Wake() {
  if (m_wakeFd.Get() < 0) return;
  const uint64_t one = 1;
  ssize_t written;
  do {
    written = ::write(m_wakeFd.Get(), &one, sizeof one);
  } while (written < 0 && errno == EINTR);
  // EAGAIN means the counter is already non-zero: the thread is woken all the same.
}

void CTimerEngine::ThreadMain() {
  pollfd waits[2] = {{m_timerFd.Get(), POLLIN, 0}, {m_wakeFd.Get(), POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(waits, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;  // the timer can no longer wait
    }
    if (waits[1].revents != 0) break;
    if ((waits[0].revents & POLLIN) == 0) {
      if (waits[0].revents != 0) break;
      continue;
    }
    // The number of deadlines that passed since the last read; however many, they make one tick.
    uint64_t expirations = 0;
    const ssize_t got = ::read(m_timerFd.Get(), &expirations, sizeof expirations);
    if (got != static_cast<ssize_t>(sizeof expirations)) {
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      break;
    }
    if (!RunTick(ETimerKind::Thread)) break;
  }
}

#endif

namespace QorInternal {

uint32_t RunningTimerCount() {
  TimerRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return static_cast<uint32_t>(registry.timers.size());
}

CMsrTimer* RunningTimerAt(uint32_t index) {
  TimerRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return index < registry.timers.size() ? registry.timers[index] : nullptr;
}

namespace {
std::atomic<QOR_TICK_END_HOOK> g_tickEndHook{nullptr};
std::atomic<void*> g_tickEndContext{nullptr};
}  // namespace

void SetTickEndHook(QOR_TICK_END_HOOK hook, void* context) {
  g_tickEndContext.store(context, std::memory_order_release);
  g_tickEndHook.store(hook, std::memory_order_release);
}

bool RunTickEndHook(bool waiting) {
  const QOR_TICK_END_HOOK hook = g_tickEndHook.load(std::memory_order_acquire);
  if (hook == nullptr) return true;
  const BOOL handedOn = hook(g_tickEndContext.load(std::memory_order_acquire), waiting ? TRUE : FALSE);
  return waiting || handedOn != FALSE;
}

void EndSimulatedShare(CMsrTimer& timer) { timer.Engine().PublishPassed(true); }

void AfterSimulatedTick(CMsrTimer& timer) { timer.Engine().PublishPassed(false); }

bool OldestPassedTime(QOR_TIMESTAMP* passed) {
  TimerRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (registry.timers.empty()) return false;
  QOR_TIMESTAMP oldest = INT64_MAX;
  for (const CMsrTimer* timer : registry.timers) oldest = std::min(oldest, timer->Engine().PassedTime());
  *passed = oldest;
  return true;
}

bool FireManualTimer(CMsrTimer& timer) { return timer.Engine().FireManual(); }

void RunSimulatedTick(CMsrTimer& timer, QOR_TIMER_CALLBACK callback, void* context) {
  timer.Engine().RunScheduledTick(callback, context);
}

bool InsideTimerTick() { return CTimerEngine::InsideAnyTick(); }

}  // namespace QorInternal

CMsrTimer::CMsrTimer() : m_pEngine(new (std::nothrow) CTimerEngine(*this)) {}

CMsrTimer::~CMsrTimer() { delete m_pEngine; }

HRESULT CMsrTimer::Start(uint32_t intervalMs, void* context, QOR_TIMER_CALLBACK callback,
                         ET_TIMER_DEFINITION definition) {
  return m_pEngine != nullptr ? m_pEngine->Start(intervalMs, context, callback, definition) : E_OUTOFMEMORY;
}

HRESULT CMsrTimer::Stop() { return m_pEngine != nullptr ? m_pEngine->Stop() : S_OK; }

BOOL CMsrTimer::IsRunning() const { return m_pEngine != nullptr && m_pEngine->IsRunning() ? TRUE : FALSE; }

uint32_t CMsrTimer::GetInterval() const { return m_pEngine != nullptr ? m_pEngine->Interval() : 0; }

void* CMsrTimer::GetContext() const { return m_pEngine != nullptr ? m_pEngine->Context() : nullptr; }

uint64_t CMsrTimer::GetTickCount() const { return m_pEngine != nullptr ? m_pEngine->TickCount() : 0; }
