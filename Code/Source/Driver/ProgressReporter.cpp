#include "Driver/ProgressReporter.h"

#include "Driver/DriverState.h"
#include "Resources/ResourceIds.h"

int32_t CProgressReporter::Report(uint32_t textId) {
  const PROGRESS_CALLBACK callback = ProgressCallback.load(std::memory_order_acquire);
  if (callback == nullptr) return 0;
  WCHAR text[TEXT_BUFFER_LENGTH] = {};
  CResourceTool::LoadStringW(textId, text, TEXT_BUFFER_LENGTH);
  text[TEXT_BUFFER_LENGTH - 1] = 0;
  return callback(g_driverHandle, text);
}
