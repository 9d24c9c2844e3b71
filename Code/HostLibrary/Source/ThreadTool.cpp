#include "RtQorApi/ThreadTool.h"

#include <chrono>
#include <thread>

#include "TimingInternal.h"

void CThreadTool::Sleep(uint32_t milliseconds) {
  if (QorInternal::SleepSimulatedIfOn(milliseconds)) return;
  if (QorInternal::RecordSleepIfAsked(milliseconds)) return;
#ifdef _WIN32
  ::Sleep(milliseconds);
#else
  // sleep_for resumes after signals and waits at least the given time.
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
#endif
}
