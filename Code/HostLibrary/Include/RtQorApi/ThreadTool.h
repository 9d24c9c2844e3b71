#pragma once

#include "RtQorApi/QorTypes.h"

class QORAPI CThreadTool {
 public:
  // Blocks the calling thread for milliseconds (recorded instead when the test seam asks so).
  static void Sleep(uint32_t milliseconds);
};
