#include "RtQorApi/TimerProgress.h"

#include "TimingInternal.h"

BOOL CTimerProgress::GetPassedTime(QOR_TIMESTAMP* passed) {
  QOR_TIMESTAMP oldest = 0;
  if (!QorInternal::OldestPassedTime(&oldest)) return FALSE;
  if (passed != nullptr) *passed = oldest;
  return TRUE;
}
