// The pseudo-random source of the traffic packets: the C library's rand of the module's target (the
// Windows runtime's, which the platform layer gives every build), never seeded by the plug-in. Its
// state is per thread and starts afresh on each new thread, and every started timer ticks on a thread
// of its own: each system draws the same sequence from its timer's start, on every target.
//
// g_randomDraw is the seam through which tests replace rand with draws of their choosing.
#pragma once

#include <cstdint>

// One draw: a value from 0 to 32767, as the target's rand gives it.
using RANDOM_DRAW = int (*)();

// Calls the target's rand (TargetRand).
int StandardRandomDraw();

// The draw function: StandardRandomDraw unless a test replaced it. Tests set it only while no
// acquisition runs; the timer threads merely read it.
extern RANDOM_DRAW g_randomDraw;

// The next draw modulo bound (bound > 0), a value from 0 to bound - 1: rand() % bound. rand gives no
// negative values, so the unsigned remainder equals it. Inline: a traffic period draws once or more.
inline uint32_t DrawBelow(uint32_t bound) { return static_cast<uint32_t>(g_randomDraw()) % bound; }
