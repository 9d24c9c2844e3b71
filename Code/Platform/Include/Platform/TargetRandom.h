// The C library's rand as the module's target has it: the Windows runtime's generator, a state per
// thread that starts on each new thread as after srand(1), RAND_MAX 32767:
//   x <- x * 214013 + 2531011 (mod 2^32), value (x >> 16) & 0x7FFF.
// On Windows TargetRand is the runtime's own rand; elsewhere the same generator, written here, with
// the same per-thread state, so that a native build draws exactly what the Windows module draws.
//
// Concurrency: any thread; each thread draws from its own state, and no thread moves another's.
#pragma once

#ifdef _WIN32
#  include <cstdlib>
#endif

// The largest value TargetRand gives.
constexpr int kTargetRandMax = 32767;

#ifdef _WIN32
inline int TargetRand() { return std::rand(); }
#else
int TargetRand();
#endif
