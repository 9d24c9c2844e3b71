#pragma once

#include "RtQorApi/QorTypes.h"

class QORAPI CResourceTool {
 public:
  // The module whose string table LoadStringW reads (its instance handle, set by the module's entry).
  static HINSTANCE m_hResource;

  // Copies the text with the given id into buffer (capacity in characters, terminator included),
  // cut to capacity - 1 characters; returns the number of characters copied. 0, with an empty text
  // when capacity allows, for an id the table does not hold or when no module is set.
  static int32_t LoadStringW(uint32_t id, WCHAR* buffer, int32_t capacity);
};
