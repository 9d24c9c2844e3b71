#include "Platform/TargetRandom.h"

#include <cstdint>

namespace {

// Each thread's state begins as the runtime's does on a new thread: as after srand(1).
thread_local uint32_t t_state = 1;

}  // namespace

int TargetRand() {
  t_state = t_state * 214013u + 2531011u;  // unsigned: wraps modulo 2^32
  return static_cast<int>((t_state >> 16) & 0x7FFFu);
}
