#include "RtQorApi/TimerProgress.h"

#include "TimingInternal.h"

BOOL CTimerProgress::GetPassedTime(QOR_TIMESTAMP* passed) {
  QOR_TIMESTAMP oldest = 0;
  if (!QorInternal::OldestPassedTime(&oldest)) return FALSE;
  if (passed != nullptr) *passed = oldest;
  return TRUE;
}

void CTimerProgress::SetTickEndHook(QOR_TICK_END_HOOK hook, void* context) { QorInternal::SetTickEndHook(hook, context); }

BOOL CTimerProgress::IsInsideTick() { return QorInternal::InsideTimerTick() ? TRUE : FALSE; }
