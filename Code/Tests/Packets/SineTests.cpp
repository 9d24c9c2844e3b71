// The sine of the sine channel against exact values: each reference is the exact sine (taken at
// 3000 bits) as its nearest double plus the rest, and every result must lie within 1 unit in the last
// place of it. The arguments are those where a sine goes wrong: next to multiples of pi/2 (where the
// reduction cancels), at the edges of each route of the reduction, and the channel's angles t / f up
// to 2^63 ticks, with the host's 1e7 ticks per second and a test clock's 1000.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "VarnexDemo/Sine.h"
#include "UnitsInTheLastPlace.h"

namespace {

// One argument with its reference sine. The reference is kept as two doubles because the nearest
// double alone may be off by up to half a unit in the last place, which would blur a bound of 1
// unit. For the argument 0.5 the rest is about 0.09 of a unit.
struct SSineCase {
  const char* name;
  // The exact double handed to the sine; the loop also tries its negation, so one row covers both
  // signs.
  double radians;
  SExactValue exact;
};

// Takes the reference as two plain numbers to keep the rows flat. exactHigh must be the double
// nearest to the sine and exactLow the signed rest: when exactHigh is a power of two, the sign of
// exactLow decides which spacing counts as the unit.
constexpr SSineCase SineCase(const char* name, double radians, double exactHigh, double exactLow) {
  return {name, radians, {exactHigh, exactLow}};
}

// The arguments are written in hexadecimal so that they are exact, and each reference is the sine
// of that double, not of the multiple in its name: the row "pi" expects about 0x1.1a6p-53, the
// distance of the double from pi, and not 0. At 2^-26 the sine lies about x^3/6, or 0x1.555p-81,
// under a power of two, so the unit is the smaller spacing below, 2^-79, and returning the
// argument itself would be off by a third of a unit.
constexpr SSineCase kSineCases[] = {
    SineCase("tiny", 0x1.56e1fc2f8f359p-997, 0x1.56e1fc2f8f359p-997, 0.0),
    SineCase("smallest subnormal", 0x0.0000000000001p-1022, 0x0.0000000000001p-1022, 0.0),
    SineCase("below 2^-26", 0x1.fffffffffffffp-27, 0x1.fffffffffffffp-27, -0x1.5555555555553p-81),
    SineCase("2^-26", 0x1.0000000000000p-26, 0x1.0000000000000p-26, -0x1.5555555555555p-81),
    SineCase("half", 0x1.0000000000000p-1, 0x1.eaee8744b05f0p-2, -0x1.789b43c9b027dp-58),
    SineCase("one", 0x1.0000000000000p+0, 0x1.aed548f090ceep-1, 0x1.06374f484e288p-59),
    SineCase("pi/4 rounded down", 0x1.921fb54442d18p-1, 0x1.6a09e667f3bccp-1, 0x1.7a7fb8d4bd43fp-55),
    SineCase("just above pi/4", 0x1.921fb54442d19p-1, 0x1.6a09e667f3bcdp-1, 0x1.3a4e169292f60p-57),
    SineCase("pi/2", 0x1.921fb54442d18p+0, 0x1.0000000000000p+0, -0x1.377ce858a5d48p-109),
    SineCase("pi", 0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53, -0x1.f1976b7ed8fbdp-109),
    SineCase("3 pi/2", 0x1.2d97c7f3321d2p+2, -0x1.0000000000000p+0, 0x1.5e6c8563ba8f1p-106),
    SineCase("2 pi", 0x1.921fb54442d18p+2, -0x1.1a62633145c07p-52, 0x1.f1976b7ed8fbfp-108),
    SineCase("-5 pi/2", -0x1.f6a7a2955385ep+2, -0x1.0000000000000p+0, 0x1.e6b32b0a831c0p-105),
    SineCase("100 pi/2", 0x1.3a28c59d5433bp+7, 0x1.1b19140c0c0d5p-50, 0x1.2f92fec6610dap-109),
    SineCase("-2.5", -0x1.4000000000000p+1, -0x1.326af0dcfcab1p-1, 0x1.fd42734161659p-55),
    SineCase("12.345", 0x1.8b0a3d70a3d71p+3, -0x1.c1ac577229b1ep-3, 0x1.76dfc695b0df0p-57),
    SineCase("29 pi/2, the double nearest to a multiple below 2^20",
             0x1.6c6cbc45dc8dep+5, 0x1.0000000000000p+0, -0x1.04bfe27f01e31p-122),
    SineCase("526410 pi/2, where three parts of pi/2 leave a rest too close to 0",
             0x1.93c05c9ed3cbcp+19, -0x1.065d73720c4f9p-51, 0x1.025d05d5f2615p-107),
    SineCase("2^20 - ulp", 0x1.fffffffffffffp+19, 0x1.526ccb2de52a8p-2, 0x1.504f1937c75e9p-59),
    SineCase("2^20", 0x1.0000000000000p+20, 0x1.526ccb2fc8656p-2, -0x1.312bfebafe1dfp-56),
    SineCase("524287 pi/2", 0x1.921f83004c290p+19, -0x1.0000000000000p+0, 0x1.f0c472089bcdfp-72),
    SineCase("667544 pi/2", 0x1.fffff538b89f7p+19, 0x1.81550cae4aad8p-35, -0x1.60c4b7d0fad4bp-91),
    SineCase("2^52 ticks in seconds", 0x1.ad7f29abcaf48p+28, 0x1.ff0bcc5f7a51fp-1, -0x1.a36f74bdcbc0ep-55),
    SineCase("1.3e17 ticks in seconds", 0x1.836e210000000p+33, 0x1.e15633c2af6b9p-1, 0x1.d5c0ae50c3287p-55),
    SineCase("1e10", 0x1.2a05f20000000p+33, -0x1.f334c7896a4e3p-2, -0x1.332cd01b7d484p-56),
    SineCase("1e12", 0x1.d1a94a2000000p+39, -0x1.38f4477984352p-1, -0x1.a7f739a953515p-57),
    SineCase("1e11 pi/2", 0x1.249567d93beadp+37, -0x1.ef67cbe94cd4dp-18, -0x1.ee85895a66ba3p-72),
    SineCase("(2^40 + 1) pi/2", 0x1.921fb5444463ap+40, 0x1.ffffffef05dcap-1, 0x1.45bd6b664def4p-57),
    SineCase("2^63 ticks at 1e7 per second", 0x1.ad7f29abcaf48p+39, 0x1.2d169de8ea5bfp-1, 0x1.45effdf18da09p-55),
    SineCase("-2^63 ticks at 1e7 per second", -0x1.ad7f29abcaf48p+39, -0x1.2d169de8ea5bfp-1, -0x1.45effdf18da09p-55),
    SineCase("2^63 ticks at 1000 per second", 0x1.0624dd2f1a9fcp+53, -0x1.92318a5e6ac44p-1, 0x1.bd6edd41ff48bp-56),
    SineCase("2^63", 0x1.0000000000000p+63, 0x1.fff6dfd42dc54p-1, 0x1.0c2f015dac02ap-55),
    SineCase("1e22", 0x1.0f0cf064dd592p+73, -0x1.b453ab76bf397p-1, -0x1.f453790772648p-58),
    SineCase("nearest double to a multiple of pi/2",
             0x1.6ac5b262ca1ffp+849, 0x1.0000000000000p+0, -0x1.2b089ea1e692bp-123),
    SineCase("largest double", 0x1.fffffffffffffp+1023, 0x1.452fc98b34e97p-8, -0x1.27bb193d960dfp-62),
};

// Failed expectations do not end the loop, so one run reports every row that is off.
TEST(SineTest, IsWithinOneUnitInTheLastPlaceOfTheExactSine) {
  for (const SSineCase& c : kSineCases) {
    SCOPED_TRACE(c.name);
    const double computed = Sine::Of(c.radians);
    // The bound admits the two doubles on either side of the exact value. For the argument 1 the
    // rest is about +0.016 of a unit, so the next double above the reference passes at 0.984 and
    // the next below fails at 1.016. A NaN result fails too, since it compares false with 1.0.
    EXPECT_LE(UnitsInTheLastPlaceFrom(computed, c.exact), 1.0) << std::hexfloat << c.radians << " gives " << computed;
    // An odd function, to the bit.
    EXPECT_EQ(BitsOfDouble(Sine::Of(-c.radians)), BitsOfDouble(-computed));
  }
}

// Zeros are compared by their bits because 0.0 == -0.0 holds for doubles and would hide a lost
// sign.
TEST(SineTest, KeepsTheSignOfZeroAndHasNoValueAtInfinity) {
  EXPECT_EQ(BitsOfDouble(Sine::Of(0.0)), BitsOfDouble(0.0));
  EXPECT_EQ(BitsOfDouble(Sine::Of(-0.0)), BitsOfDouble(-0.0));
  // NaN is unequal even to itself, so these results are tested with isnan and not by comparison.
  EXPECT_TRUE(std::isnan(Sine::Of(std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(Sine::Of(-std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(Sine::Of(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
