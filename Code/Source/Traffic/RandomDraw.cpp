#include "Traffic/RandomDraw.h"

#include <cstdlib>

int StandardRandomDraw() { return std::rand(); }

RANDOM_DRAW g_randomDraw = &StandardRandomDraw;

// rand gives no negative values, so the unsigned remainder equals rand() % bound.
uint32_t DrawBelow(uint32_t bound) { return static_cast<uint32_t>(g_randomDraw()) % bound; }
