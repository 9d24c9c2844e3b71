// The sine of the sine channel: within 1 unit in the last place of the exact value for every finite
// double, and the same bits on every target, because it uses only IEEE double operations rounded to
// nearest (no fused multiply-add, no extended precision) and 64-bit integer arithmetic.
// Pure functions of their arguments: any thread may call them.
#pragma once

namespace Sine {

// sin(radians); not a number for an infinite or not-a-number argument.
double Of(double radians);

}  // namespace Sine
