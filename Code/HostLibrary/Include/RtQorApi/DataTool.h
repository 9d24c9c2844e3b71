#pragma once

#include "RtQorApi/QorTypes.h"

class QORAPI CDataTool {
 public:
  // Prepares the library's data conversions; idempotent, may be called any number of times.
  static HRESULT Init();
};
