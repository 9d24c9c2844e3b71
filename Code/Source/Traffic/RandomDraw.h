// The pseudo-random source of the traffic packets: the standard library's rand, which the plug-in
// never seeds, so every run of a process draws the same sequence (which sequence depends on the C
// library of the target).
//
// g_randomDraw is the seam through which tests replace rand with draws of their choosing.
#pragma once

#include <cstdint>

// One draw: a value from 0 to RAND_MAX, as rand gives it.
using RANDOM_DRAW = int (*)();

// Calls std::rand. (The address of std::rand itself may not be taken portably, so the seam points here.)
int StandardRandomDraw();

// The draw function: StandardRandomDraw unless a test replaced it. Tests set it only while no
// acquisition runs; the timer threads merely read it.
extern RANDOM_DRAW g_randomDraw;

// The next draw modulo bound (bound > 0), a value from 0 to bound - 1: rand() % bound. rand gives no
// negative values, so the unsigned remainder equals it. Inline: a traffic period draws once or more.
inline uint32_t DrawBelow(uint32_t bound) { return static_cast<uint32_t>(g_randomDraw()) % bound; }
