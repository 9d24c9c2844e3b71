// CStringTool: the host's UTF-16 string helpers. Every text is zero-terminated.
#pragma once

#include "RtQorApi/QorTypes.h"

class QORAPI CStringTool {
 public:
  // Copies source into destination (limit characters, terminator included) and returns the number of
  // characters copied. A source that does not fit is cut to limit - 1 characters and gives
  // QOR_E_TRUNCATED; a null argument or limit 0 gives E_INVALIDARG (destination untouched).
  static int32_t CopyString(WCHAR* destination, const WCHAR* source, uint32_t limit);
  // Characters before the terminator; 0 for null.
  static uint32_t GetStringLength(const WCHAR* text);
  // Writes format into destination (size characters, terminator included) with its one "%s" replaced
  // by argument ("%%" stands for "%"). Returns the length written; QOR_E_TRUNCATED when cut,
  // E_INVALIDARG for a null pointer, size 0, or a format with another conversion or more than one %s.
  static int32_t FormatString(WCHAR* destination, uint32_t size, const WCHAR* format, const WCHAR* argument);
  // A copy of text allocated by the library, freed with FreeString; null for null.
  static WCHAR* AllocString(const WCHAR* text);
  // Frees a text that the library allocated (VT_BSTR values of ReadParameter, AllocString); null is ignored.
  static void FreeString(WCHAR* text);
};

#define QOR_E_TRUNCATED ((HRESULT)0x80041008L)
