/*
 * Supplies the default draw function and the replaceable pointer to it.
 */
#include "Traffic/RandomDraw.h"

#include "Platform/TargetRandom.h"

int StandardRandomDraw() { return TargetRand(); }

RANDOM_DRAW g_randomDraw = &StandardRandomDraw;
