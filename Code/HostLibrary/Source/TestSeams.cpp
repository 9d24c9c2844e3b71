/*
 * Holds the switches with which tests force failures and change limits in the library. Tests set
 * them through the QorTest functions, and library code asks for them through the QorInternal ones.
 * Each value is its own atomic, so threads may read while a test writes, but several settings
 * never change as one step.
 */
#include "RtQorApi/QorTestSeams.h"

#include <atomic>
#include <cstdint>

#include "Clock.h"
#include "ConfigurationFile.h"
#include "ConfigurationLock.h"
#include "NodeState.h"
#include "TestSeams.h"

namespace {

std::atomic<bool> g_failLibraryStart{false};
// Successful creations still allowed; UINT32_MAX means unlimited.
std::atomic<uint32_t> g_creationsLeft{UINT32_MAX};
std::atomic<uint32_t> g_lockWait{CConfigurationLock::kDefaultWaitMilliseconds};
std::atomic<bool> g_fixedTemporaryNames{false};
std::atomic<uint64_t> g_maxConfigurationBytes{CConfigurationFile::kMaxBytes};
std::atomic<QorTest::ResolutionHook> g_afterResolution{nullptr};
std::atomic<void*> g_afterResolutionContext{nullptr};

}  // namespace

namespace QorInternal {

bool NodeCreationRefused() { return g_creationsLeft.load() == 0; }

void NoteNodeCreated() {
  uint32_t left = g_creationsLeft.load();
  // A failed exchange reloads left, so concurrent creations each take one off. At 0 the loop
  // stops, as wrapping round to UINT32_MAX would lift the limit.
  while (left != UINT32_MAX && left != 0 && !g_creationsLeft.compare_exchange_weak(left, left - 1)) {
  }
}

bool LibraryStartFails() { return g_failLibraryStart.load(); }

uint32_t ConfigurationLockWait() { return g_lockWait.load(); }

bool FixedTemporaryNames() { return g_fixedTemporaryNames.load(); }

uint64_t ConfigurationMaxBytes() { return g_maxConfigurationBytes.load(); }

void AfterResolution(const QorString& resolved) {
  const QorTest::ResolutionHook hook = g_afterResolution.load();
  if (hook != nullptr) hook(resolved.c_str(), g_afterResolutionContext.load());
}

}  // namespace QorInternal

namespace QorTest {

void Reset() {
  g_failLibraryStart.store(false);
  g_creationsLeft.store(UINT32_MAX);
  g_lockWait.store(CConfigurationLock::kDefaultWaitMilliseconds);
  g_fixedTemporaryNames.store(false);
  g_maxConfigurationBytes.store(CConfigurationFile::kMaxBytes);
  g_afterResolution.store(nullptr);
  // Also stops simulated timers and joins their threads, so this can block until a running tick
  // returns.
  QorInternal::ResetTimingSeams();
}

void FailLibraryStart(bool on) { g_failLibraryStart.store(on); }

// With 2, two noted creations bring the count to 0 and the third is refused.
void FailNodeCreationAfter(uint32_t successfulCreations) { g_creationsLeft.store(successfulCreations); }

void SetConfigurationLockWait(uint32_t milliseconds) { g_lockWait.store(milliseconds); }

void UseFixedTemporaryNames(bool on) { g_fixedTemporaryNames.store(on); }

void SetConfigurationMaxBytes(uint64_t bytes) { g_maxConfigurationBytes.store(bytes); }

void SetAfterResolution(ResolutionHook hook, void* context) {
  // Stored before the hook, so a thread that sees the new hook does not pair it with the earlier
  // context.
  g_afterResolutionContext.store(context);
  g_afterResolution.store(hook);
}

void SetNodeId(CNode& node, uint32_t id) { node.State().id = id; }

}  // namespace QorTest
