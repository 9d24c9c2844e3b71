// The phase rule shared by the rectangle and the digital input: each sample raises the counter of the
// current phase (16-bit, wrapping) before comparing it with the phase's length, so after the start the
// first low phase is one sample short, and a length of 0 acts as 1.
#pragma once

#include <cstdint>

// Counts one sample; true (and the counter back at 0) when the phase of the given length ends here.
inline bool CountSampleEndsPhase(uint16_t& counter, uint16_t phaseLength) {
  counter = static_cast<uint16_t>(counter + 1);
  if (counter < phaseLength) return false;
  counter = 0;
  return true;
}
