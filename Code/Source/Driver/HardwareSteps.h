// The hardware steps: each loads the configuration file into g_configuration, reports its progress,
// waits the demo hardware's fixed times and saves the file back.
#pragma once

#include <cstdint>

#include "Driver/HostContract.h"

// The driver identifier under which the plug-in's systems are stored in the configuration file.
#define VARNEXDEMO_DRIVER_ID QOR_TEXT("44454D4F-0001-151A-4445-4D4F2D514F52")

enum class HardwareStep { Init, Reset, Sync };

class CHardwareSteps {
 public:
  // Init, Reset or Sync: first report, wait 1000 ms, load, report text 102, wait 1500 ms, save.
  // Returns the save's result, E_FAIL when loading failed, and, for Init only, PROGRESS_ANSWER_STOP
  // when the host answered a report with it (before loading, or after loading without saving).
  static HRESULT Run(HardwareStep step, const WCHAR* path);

  // Detection: load, report text 103, wait 1500 ms, add the default demo system, save. Returns 0 when
  // saved, 1 when saving failed, E_FAIL when loading failed (nothing reported then).
  static HRESULT Detect(const WCHAR* path);
};
