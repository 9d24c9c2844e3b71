#include "RtQorApi/QorTestSeams.h"

#include <atomic>
#include <cstdint>

#include "Clock.h"
#include "NodeState.h"
#include "TestSeams.h"

namespace {

std::atomic<bool> g_failLibraryStart{false};
// Successful creations still allowed; UINT32_MAX means unlimited.
std::atomic<uint32_t> g_creationsLeft{UINT32_MAX};

}  // namespace

namespace QorInternal {

bool NodeCreationRefused() { return g_creationsLeft.load() == 0; }

void NoteNodeCreated() {
  uint32_t left = g_creationsLeft.load();
  while (left != UINT32_MAX && left != 0 && !g_creationsLeft.compare_exchange_weak(left, left - 1)) {
  }
}

bool LibraryStartFails() { return g_failLibraryStart.load(); }

}  // namespace QorInternal

namespace QorTest {

void Reset() {
  g_failLibraryStart.store(false);
  g_creationsLeft.store(UINT32_MAX);
  QorInternal::ResetTimingSeams();
}

void FailLibraryStart(bool on) { g_failLibraryStart.store(on); }

void FailNodeCreationAfter(uint32_t successfulCreations) { g_creationsLeft.store(successfulCreations); }

void SetNodeId(CNode& node, uint32_t id) { node.State().id = id; }

}  // namespace QorTest
