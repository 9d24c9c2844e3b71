// sin x in three steps: reduce x to r = x - k * pi/2 with |r| <= pi/4 (plus a rounding), kept as a
// sum of two doubles; then the sine or the cosine of r by a polynomial, chosen and signed by k mod 4.
//
// The reduction of an argument below 2^20 subtracts k * pi/2 in three parts (SineTables.h), the first
// two products exact; that leaves r with an absolute error near 2^-97, which is accurate enough unless
// x lies within 2^-30 of a multiple of pi/2. Such arguments, and every argument from 2^20 on, take the
// exact route: x * 2/pi mod 4 computed in integers from the bits of 2/pi that matter for x's exponent
// (the bits above them give multiples of 4, the bits below them less than 2^-137 of a quadrant).
#include "VarnexDemo/Sine.h"

#include <cstdint>
#include <cstring>

#include "SineTables.h"

namespace {

// A value kept as the unevaluated sum high + low, |low| no more than half a unit of high's last place.
struct SDoubleDouble {
  double high;
  double low;
};

// r as a sum of two doubles and the quadrant count k mod 4 of x = k * pi/2 + r.
struct SReduced {
  SDoubleDouble r;
  uint32_t quadrant;
};

uint64_t BitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

double DoubleOf(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

constexpr int kExponentBias = 1023;
constexpr int kFractionBits = 52;
constexpr uint64_t kFractionMask = (uint64_t{1} << kFractionBits) - 1;

// 2^exponent, for an exponent of a normal double.
double PowerOfTwo(int exponent) { return DoubleOf(static_cast<uint64_t>(exponent + kExponentBias) << kFractionBits); }

// a + b exactly, for any two doubles whose sum does not overflow.
SDoubleDouble TwoSum(double a, double b) {
  const double sum = a + b;
  const double bPart = sum - a;
  const double aPart = sum - bPart;
  return {sum, (a - aPart) + (b - bPart)};
}

// The halves of a double whose product with another half is exact (Veltkamp's split at 27 bits).
SDoubleDouble Split(double a) {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double scaled = a * kSplitter;
  const double high = scaled - (scaled - a);
  return {high, a - high};
}

// a * b exactly, without a fused multiply-add (Dekker), for |a|, |b| well inside the double range.
SDoubleDouble TwoProduct(double a, double b) {
  const double product = a * b;
  const SDoubleDouble x = Split(a);
  const SDoubleDouble y = Split(b);
  const double error = ((x.high * y.high - product) + x.high * y.low + x.low * y.high) + x.low * y.low;
  return {product, error};
}

// ---- Reduction below 2^20 ----------------------------------------------------------------------

constexpr double kThreePartLimit = 1048576.0;  // 2^20: k * head and k * middle stay exact below it
constexpr double kSmallestThreePartRest = 0x1p-30;

// Rounds to an integer in the last bits of the sum: adding 1.5 * 2^52 leaves no fraction bits.
constexpr double kRoundingShifter = 0x1.8p52;

// x - k * pi/2 for 0 <= x < 2^20, or false when the rest is too small for this route's accuracy.
bool ReduceInThreeParts(double x, SReduced& reduced) {
  const SineTables::SHalfPiParts& parts = SineTables::kHalfPiParts;
  const double shifted = x * SineTables::kTwoOverPiRounded + kRoundingShifter;
  const double k = shifted - kRoundingShifter;
  const double afterHead = x - k * parts.head;  // exact: the two are within a factor of 2
  const SDoubleDouble afterMiddle = TwoSum(afterHead, -(k * parts.middle));
  const double tail = k * parts.tail;
  const double high = afterMiddle.high - tail;
  if (!(high >= kSmallestThreePartRest || high <= -kSmallestThreePartRest)) return false;
  const double low = ((afterMiddle.high - high) - tail) + afterMiddle.low;
  reduced = {{high, low}, static_cast<uint32_t>(BitsOf(shifted)) & 3u};
  return true;
}

// ---- Exact reduction ---------------------------------------------------------------------------

// An unsigned integer of 192 bits, most significant word first.
struct SWide192 {
  uint64_t words[3];
};

struct SProduct128 {
  uint64_t high;
  uint64_t low;
};

// a * b in full, from 32-bit halves (no 128-bit type on 32-bit targets).
SProduct128 MultiplyWide(uint64_t a, uint64_t b) {
  constexpr uint64_t kLowHalf = 0xFFFFFFFFULL;
  const uint64_t lowLow = (a & kLowHalf) * (b & kLowHalf);
  const uint64_t lowHigh = (a & kLowHalf) * (b >> 32);
  const uint64_t highLow = (a >> 32) * (b & kLowHalf);
  const uint64_t highHigh = (a >> 32) * (b >> 32);
  const uint64_t middle = (lowLow >> 32) + (lowHigh & kLowHalf) + (highLow & kLowHalf);
  return {highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32), (middle << 32) | (lowLow & kLowHalf)};
}

// 192 bits of 2/pi starting at bit index first of kTwoOverPi (index 0 is the top bit of word 0).
SWide192 TwoOverPiWindow(int first) {
  const int word = first / 64;
  const int shift = first % 64;
  SWide192 window{};
  for (int i = 0; i < 3; ++i) {
    const uint64_t upper = SineTables::kTwoOverPi[word + i];
    const uint64_t lower = SineTables::kTwoOverPi[word + i + 1];
    window.words[i] = shift == 0 ? upper : (upper << shift) | (lower >> (64 - shift));
  }
  return window;
}

// The low 192 bits of mantissa * window: x * 2/pi mod 4, as 2 integer bits and 190 fraction bits.
SWide192 MultiplyMod192(uint64_t mantissa, const SWide192& window) {
  const SProduct128 top = MultiplyWide(mantissa, window.words[0]);
  const SProduct128 middle = MultiplyWide(mantissa, window.words[1]);
  const SProduct128 bottom = MultiplyWide(mantissa, window.words[2]);
  const uint64_t word1 = middle.low + bottom.high;
  const uint64_t carry = word1 < middle.low ? 1u : 0u;
  return {{top.low + middle.high + carry, word1, bottom.low}};
}

SWide192 ShiftLeft(const SWide192& value, int places) {
  SWide192 shifted{};
  const int wordShift = places / 64;
  const int bitShift = places % 64;
  for (int i = 0; i < 3; ++i) {
    const int from = i + wordShift;
    if (from > 2) break;
    const uint64_t upper = value.words[from];
    const uint64_t lower = from + 1 <= 2 ? value.words[from + 1] : 0;
    shifted.words[i] = bitShift == 0 ? upper : (upper << bitShift) | (lower >> (64 - bitShift));
  }
  return shifted;
}

SWide192 Negated(const SWide192& value) {
  SWide192 negated{{~value.words[0], ~value.words[1], ~value.words[2] + 1}};
  if (negated.words[2] == 0) {
    ++negated.words[1];
    if (negated.words[1] == 0) ++negated.words[0];
  }
  return negated;
}

int LeadingZeros(const SWide192& value) {
  for (int i = 0; i < 3; ++i) {
    if (value.words[i] != 0) return i * 64 + __builtin_clzll(value.words[i]);
  }
  return 192;
}

// fraction * 2^-192 as a sum of two doubles (106 bits), for a fraction of 192 bits below 2^191.
SDoubleDouble FractionToDoubles(const SWide192& fraction) {
  const int zeros = LeadingZeros(fraction);
  if (zeros == 192) return {0.0, 0.0};
  const SWide192 normal = ShiftLeft(fraction, zeros);
  const uint64_t first = normal.words[0];  // top bit set
  // The top 53 bits, 1.f * 2^(-1 - zeros), built from their bits; the next 53 bits as an exact count.
  const double high = DoubleOf((static_cast<uint64_t>(kExponentBias - 1 - zeros) << kFractionBits) |
                               ((first >> 11) & kFractionMask));
  const uint64_t next = ((first & 0x7FFu) << 42) | (normal.words[1] >> 22);
  const double low = static_cast<double>(static_cast<int64_t>(next)) * PowerOfTwo(-106 - zeros);
  return {high, low};
}

// (a.high + a.low) * (b.high + b.low) to about 104 bits.
SDoubleDouble MultiplyDoubleDouble(const SDoubleDouble& a, const SDoubleDouble& b) {
  const SDoubleDouble product = TwoProduct(a.high, b.high);
  const double error = product.low + (a.high * b.low + a.low * b.high);
  const double high = product.high + error;
  return {high, error - (high - product.high)};
}

// x - k * pi/2 for a finite x >= pi/4, exact to 2^-137 of a quadrant before the last multiplication.
SReduced ReduceExactly(double x) {
  const uint64_t bits = BitsOf(x);
  const int exponent = static_cast<int>(bits >> kFractionBits) - kExponentBias - kFractionBits;
  const uint64_t mantissa = (bits & kFractionMask) | (uint64_t{1} << kFractionBits);
  // x = mantissa * 2^exponent. The bits of 2/pi of weight 2^-i with i <= exponent - 2 give multiples
  // of 4 quadrants; the window starts at weight 2^-(exponent - 1), which is index exponent + 62.
  const SWide192 turns = MultiplyMod192(mantissa, TwoOverPiWindow(exponent + 62));
  // The quadrant nearest to x: the 2 integer bits, plus one when the fraction is half or more.
  const uint32_t quadrant = static_cast<uint32_t>((turns.words[0] + (uint64_t{1} << 61)) >> 62) & 3u;
  // The fraction as a signed 192-bit count of 2^-192 quadrants in [-1/2, 1/2).
  const SWide192 fraction = ShiftLeft(turns, 2);
  const bool negative = (fraction.words[0] >> 63) != 0;
  const SDoubleDouble magnitude = FractionToDoubles(negative ? Negated(fraction) : fraction);
  const SDoubleDouble halfPi{SineTables::kHalfPi.high, SineTables::kHalfPi.low};
  SDoubleDouble r = MultiplyDoubleDouble(magnitude, halfPi);
  if (negative) r = {-r.high, -r.low};
  return {r, quadrant};
}

// ---- Polynomials on the reduced argument -------------------------------------------------------

template <int kTerms>
double Horner(const double (&coefficients)[kTerms], double z) {
  double sum = coefficients[kTerms - 1];
  for (int i = kTerms - 2; i >= 0; --i) sum = coefficients[i] + z * sum;
  return sum;
}

// sin(r.high + r.low), |r| <= 0.7854: r.high plus a small tail, the tail's rounding far below the last
// place. sin(h + l) = sin h + l cos h to well within a unit, with cos h = 1 - h^2/2 for |l| <= ulp(h).
double SineOfReduced(const SDoubleDouble& r) {
  const double z = r.high * r.high;
  const double tail = r.high * z * Horner(SineTables::kSineCoefficients, z) + r.low * (1.0 - 0.5 * z);
  return r.high + tail;
}

// cos(r.high + r.low), |r| <= 0.7854: 1 - h^2/2 with h^2 exact and the rounding of the subtraction
// carried into the tail. cos(h + l) = cos h - l sin h, with sin h = h for |l| <= ulp(h).
double CosineOfReduced(const SDoubleDouble& r) {
  const SDoubleDouble square = TwoProduct(r.high, r.high);
  const double half = 0.5 * square.high;
  const double rest = 1.0 - half;
  const double restError = (1.0 - rest) - half;  // exact: half <= 0.31
  const double z = square.high;
  const double tail = z * z * Horner(SineTables::kCosineCoefficients, z) - (0.5 * square.low + r.high * r.low);
  return rest + (restError + tail);
}

// sin(k * pi/2 + r) from k mod 4.
double SineInQuadrant(const SReduced& reduced) {
  switch (reduced.quadrant) {
    case 0:
      return SineOfReduced(reduced.r);
    case 1:
      return CosineOfReduced(reduced.r);
    case 2:
      return -SineOfReduced(reduced.r);
    default:
      return -CosineOfReduced(reduced.r);
  }
}

constexpr double kQuarterPi = 0x1.921fb54442d18p-1;  // pi/4 rounded down: no reduction below it
// Below 2^-26 the sine rounds to the argument itself: x - sin x < x^3/6 is under half a unit of x.
constexpr double kSineIsArgument = 0x1p-26;

double SineOfMagnitude(double x) {
  if (x < kSineIsArgument) return x;
  if (x <= kQuarterPi) return SineOfReduced({x, 0.0});
  SReduced reduced{};
  if (x < kThreePartLimit && ReduceInThreeParts(x, reduced)) return SineInQuadrant(reduced);
  return SineInQuadrant(ReduceExactly(x));
}

}  // namespace

namespace Sine {

double Of(double radians) {
  if (radians != radians || radians - radians != 0.0) return radians - radians;  // NaN, or infinite
  return radians < 0.0 ? -SineOfMagnitude(-radians) : SineOfMagnitude(radians);
}

}  // namespace Sine
