// The host's 32-bit result codes as qorhost shows them: always the hexadecimal value, with the name
// of the codes it knows.
#pragma once

#include <string>

#include "Platform/WinApi.h"

class CResultCode {
 public:
  // "0x80004005 (E_FAIL)"; "0x80041234" for a code without a known name.
  static std::string Format(HRESULT code);
};
