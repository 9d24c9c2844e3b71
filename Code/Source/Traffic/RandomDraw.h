// The pseudo-random source of the traffic packets: the standard library's rand, which the plug-in
// never seeds, so every run of a process draws the same sequence.
#pragma once

#include <cstdint>

using RANDOM_DRAW = int (*)();

// The draw function, std::rand unless a test replaced it. Tests set it only while no acquisition
// runs; the timer threads merely read it.
extern RANDOM_DRAW g_randomDraw;

// The next draw modulo bound (bound > 0): a value from 0 to bound - 1.
uint32_t DrawBelow(uint32_t bound);
