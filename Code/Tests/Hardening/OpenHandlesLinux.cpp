#include <filesystem>
#include <system_error>

#include "OpenHandles.h"

// Every entry of /proc/self/fd is one open descriptor; the iterator's own descriptor is among them
// at every count alike.
bool COpenHandles::Count(uint32_t& count) {
  std::error_code error;
  std::filesystem::directory_iterator entries("/proc/self/fd", error);
  if (error) return false;
  uint32_t n = 0;
  for (const std::filesystem::directory_entry& entry : entries) {
    (void)entry;
    ++n;
  }
  count = n;
  return true;
}
