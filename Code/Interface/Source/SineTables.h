// The constants of Sine.cpp, computed once in multiple precision (2/pi at 1600 bits, pi/2 at 300, the
// polynomials at 200) and rounded as each comment says.
// Header only; constants only, so any thread may read them.
#pragma once

#include <cstdint>

namespace SineTables {

// 2/pi in binary, 64 bits a word, most significant first. Word 0 is zero: it stands for the bits
// at or above the binary point (2/pi < 1), so that a window of the bits may start up to 64 places
// before it. Words 1 to 19 hold the first 1216 bits after the binary point, truncated: bit i of
// 2/pi (weight 2^-i) is bit 63 - (i + 63) % 64 of word (i + 63) / 64. Enough for every finite
// double: the largest exponent asks for a window that ends at bit 1162.
constexpr int kTwoOverPiWords = 20;
constexpr uint64_t kTwoOverPi[kTwoOverPiWords] = {
    0x0000000000000000ULL, 0xA2F9836E4E441529ULL, 0xFC2757D1F534DDC0ULL, 0xDB6295993C439041ULL,
    0xFE5163ABDEBBC561ULL, 0xB7246E3A424DD2E0ULL, 0x06492EEA09D1921CULL, 0xFE1DEB1CB129A73EULL,
    0xE88235F52EBB4484ULL, 0xE99C7026B45F7E41ULL, 0x3991D639835339F4ULL, 0x9C845F8BBDF9283BULL,
    0x1FF897FFDE05980FULL, 0xEF2F118B5A0A6D1FULL, 0x6D367ECF27CB09B7ULL, 0x4F463F669E5FEA2DULL,
    0x7527BAC7EBE5F17BULL, 0x3D0739F78A5292EAULL, 0x6BFB5FB11F8D5D08ULL, 0x56033046FC7B6BABULL,
};

// pi/2 in three parts whose sum is within 1.01e-37 of it. The first two carry 33 significant bits
// each, so that their products with a quadrant count below 2^20 are exact doubles.
struct SHalfPiParts {
  double head;
  double middle;
  double tail;
};
constexpr SHalfPiParts kHalfPiParts{0x1.921fb54400000p+0, 0x1.0b4611a600000p-34, 0x1.3198a2e037073p-69};

// pi/2 as a double and the double nearest to the rest: their sum is within 1.5e-33 of it.
struct SHalfPiPair {
  double high;
  double low;
};
constexpr SHalfPiPair kHalfPi{0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};

// 2/pi rounded to a double.
constexpr double kTwoOverPiRounded = 0x1.45f306dc9c883p-1;

// Polynomials in z = r^2 on 0 <= r <= 0.7854 (pi/4 with room for a quadrant count rounded the other
// way), coefficient of z^0 first, minimax (Remez exchange) at 200 bits, then rounded to doubles. With
// the rounded coefficients, evaluated exactly, the errors on that interval are (largest near r = 0.77)
// sin r = r + r^3 * S(z), relative error of the sine below 2^-57.1;
// cos r = 1 - z/2 + z^2 * C(z), absolute error below 2^-59.9.
// Both are below the half unit in the last place that the double evaluation adds (2^-53).
constexpr int kSineTerms = 6;
constexpr double kSineCoefficients[kSineTerms] = {
    -0x1.5555555555549p-3, 0x1.111111110f880p-7,  -0x1.a01a019c12670p-13,
    0x1.71de357870b71p-19, -0x1.ae5e66d1e54f4p-26, 0x1.5d932e61af67cp-33,
};
constexpr int kCosineTerms = 6;
constexpr double kCosineCoefficients[kCosineTerms] = {
    0x1.555555555554cp-5,  -0x1.6c16c16c15184p-10, 0x1.a01a019cb26b9p-16,
    -0x1.27e4f80a73c63p-22, 0x1.1ee9ec45e129ep-29, -0x1.8faece35c96d4p-37,
};

}  // namespace SineTables
