// The timing test seams: manual clock, manual timers and recorded sleeps. Tests drive them from
// their own thread while timer threads may read them, so every piece of state is atomic or under a
// lock.
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "Clock.h"
#include "RtQorApi/QorTestSeams.h"
#include "TimingInternal.h"

namespace {

std::atomic<bool> g_manualClock{false};
std::atomic<QOR_TIMESTAMP> g_manualNow{0};
std::atomic<QOR_TIMESTAMP> g_manualStepPerRead{0};
// The bits of the manual frequency as a double; 0 (= 0.0) when none is set.
std::atomic<uint64_t> g_manualFrequencyBits{0};
std::atomic<bool> g_manualTimers{false};
std::atomic<bool> g_recordSleeps{false};

struct SleepRecord {
  std::mutex mutex;
  std::vector<uint32_t> sleeps;
};

// Never destroyed: a module's static objects may still sleep while the process exits.
SleepRecord& Sleeps() {
  alignas(SleepRecord) static unsigned char storage[sizeof(SleepRecord)];
  static SleepRecord* const record = new (storage) SleepRecord();
  return *record;
}

uint64_t DoubleBits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

namespace QorInternal {

bool IsManualClockOn() { return g_manualClock.load(std::memory_order_acquire); }
QOR_TIMESTAMP ManualClockNow() {
  const QOR_TIMESTAMP step = g_manualStepPerRead.load(std::memory_order_acquire);
  return step == 0 ? g_manualNow.load(std::memory_order_acquire) : g_manualNow.fetch_add(step, std::memory_order_acq_rel);
}

double ManualClockFrequency() {
  const uint64_t bits = g_manualFrequencyBits.load(std::memory_order_acquire);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool AreManualTimersOn() { return g_manualTimers.load(std::memory_order_acquire); }

bool RecordSleepIfAsked(uint32_t milliseconds) {
  if (!g_recordSleeps.load(std::memory_order_acquire)) return false;
  SleepRecord& record = Sleeps();
  std::lock_guard<std::mutex> lock(record.mutex);
  try {
    record.sleeps.push_back(milliseconds);
  } catch (...) {
    // Out of memory: the wait is dropped from the record but still not waited for.
  }
  return true;
}

void ResetTimingSeams() {
  g_manualClock.store(false, std::memory_order_release);
  g_manualNow.store(0, std::memory_order_release);
  g_manualStepPerRead.store(0, std::memory_order_release);
  g_manualFrequencyBits.store(0, std::memory_order_release);
  g_manualTimers.store(false, std::memory_order_release);
  g_recordSleeps.store(false, std::memory_order_release);
  ResetSimulatedTime();
  SleepRecord& record = Sleeps();
  std::lock_guard<std::mutex> lock(record.mutex);
  record.sleeps.clear();
}

}  // namespace QorInternal

namespace QorTest {

// The clock keeps the time last set while the seam is off; turning it on starts from there (0 after
// Reset).
void UseManualClock(bool on) { g_manualClock.store(on, std::memory_order_release); }
void SetTimeStamp(QOR_TIMESTAMP now) { g_manualNow.store(now, std::memory_order_release); }
void AdvanceTimeStamp(QOR_TIMESTAMP ticks) { g_manualNow.fetch_add(ticks, std::memory_order_acq_rel); }
void AdvanceOnEveryRead(QOR_TIMESTAMP ticks) { g_manualStepPerRead.store(ticks, std::memory_order_release); }

// A frequency that is not finite and positive is ignored.
void SetTimeStampFrequency(double ticksPerSecond) {
  if (!(ticksPerSecond > 0.0) || !std::isfinite(ticksPerSecond)) return;
  g_manualFrequencyBits.store(DoubleBits(ticksPerSecond), std::memory_order_release);
}

// Timers keep the kind they were started with: switching the seam affects the next Start only.
void UseManualTimers(bool on) { g_manualTimers.store(on, std::memory_order_release); }
bool FireTimer(CMsrTimer& timer) { return QorInternal::FireManualTimer(timer); }
uint32_t GetRunningTimerCount() { return QorInternal::RunningTimerCount(); }
CMsrTimer* GetRunningTimer(uint32_t index) { return QorInternal::RunningTimerAt(index); }

// Turning the seam on starts a new record.
void RecordSleeps(bool on) {
  if (on && !g_recordSleeps.load(std::memory_order_acquire)) {
    SleepRecord& record = Sleeps();
    std::lock_guard<std::mutex> lock(record.mutex);
    record.sleeps.clear();
  }
  g_recordSleeps.store(on, std::memory_order_release);
}

uint32_t GetRecordedSleepCount() {
  SleepRecord& record = Sleeps();
  std::lock_guard<std::mutex> lock(record.mutex);
  return static_cast<uint32_t>(record.sleeps.size());
}

// 0 for an index past the record.
uint32_t GetRecordedSleep(uint32_t index) {
  SleepRecord& record = Sleeps();
  std::lock_guard<std::mutex> lock(record.mutex);
  return index < record.sleeps.size() ? record.sleeps[index] : 0;
}

}  // namespace QorTest
