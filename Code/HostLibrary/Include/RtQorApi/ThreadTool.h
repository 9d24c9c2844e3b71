#pragma once

#include "RtQorApi/QorTypes.h"

class QORAPI CThreadTool {
 public:
  // Blocks the calling thread for milliseconds; in simulated time (CSimulatedClock) moves the clock
  // on by them instead, and records them instead when the test seam asks so.
  static void Sleep(uint32_t milliseconds);
};
