/*
 * Turns a string-table id into text for the host's callback and passes its answer back.
 */
#include "Driver/ProgressReporter.h"

#include "Driver/DriverState.h"
#include "Resources/ResourceIds.h"

int32_t CProgressReporter::Report(uint32_t textId) {
  // Loaded once, so the null check and the call use the same pointer.
  const PROGRESS_CALLBACK callback = ProgressCallback.load(std::memory_order_acquire);
  if (callback == nullptr) return 0;
  WCHAR text[kTextBufferLength] = {};
  CResourceTool::LoadStringW(textId, text, kTextBufferLength);
  text[kTextBufferLength - 1] = 0;
  return callback(g_driverHandle, text);
}
