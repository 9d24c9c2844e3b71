#include <windows.h>

#include "OpenHandles.h"

// A process always holds some handles, so a count of 0 (what wine answers) means the system does not
// tell.
bool COpenHandles::Count(uint32_t& count) {
  DWORD handles = 0;
  if (!GetProcessHandleCount(GetCurrentProcess(), &handles) || handles == 0) return false;
  count = handles;
  return true;
}
