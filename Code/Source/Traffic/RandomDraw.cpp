#include "Traffic/RandomDraw.h"

#include <cstdlib>

RANDOM_DRAW g_randomDraw = &std::rand;

uint32_t DrawBelow(uint32_t bound) { return static_cast<uint32_t>(g_randomDraw()) % bound; }
