// The number of handles the process holds open: file descriptors on Linux, kernel handles on
// Windows. One implementation per platform, chosen by the build.
#pragma once

#include <cstdint>

class COpenHandles {
 public:
  // False when the platform cannot tell; count is then left alone.
  static bool Count(uint32_t& count);
};
