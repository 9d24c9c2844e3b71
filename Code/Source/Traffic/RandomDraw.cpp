/*
 * Wraps the C library's rand and installs it as the default draw.
 */
#include "Traffic/RandomDraw.h"

#include <cstdlib>

int StandardRandomDraw() { return std::rand(); }

RANDOM_DRAW g_randomDraw = &StandardRandomDraw;
