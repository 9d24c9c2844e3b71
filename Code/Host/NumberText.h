// Numbers as qorhost writes them into tables, JSON and CSV.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CNumberText {
 public:
  // The most characters that WriteShortest writes ("-2.2250738585072014e-308").
  static constexpr std::size_t kShortestChars = 24;
  // The most characters of a 64-bit integer ("-9223372036854775808").
  static constexpr std::size_t kIntegerChars = 20;

  // The shortest text that reads back as exactly this double ("0.01", "5", "-50", "nan").
  static std::string Shortest(double value);
  // The same written at at (room for kShortestChars); returns the end.
  static char* WriteShortest(char* at, double value);
  // Upper-case hex digits, two per byte, no separators: "0108FF".
  static std::string Hex(const uint8_t* bytes, std::size_t count);
  // The same written at at (room for 2 * count); returns the end.
  static char* WriteHex(char* at, const uint8_t* bytes, std::size_t count);
  // The decimal digits of value at at (room for kIntegerChars); returns the end.
  static char* WriteInteger(char* at, int64_t value);
  static char* WriteInteger(char* at, uint64_t value);
  // value with at least width digits, zeros in front (room for width or kIntegerChars, whichever is
  // more): "0000000042".
  static char* WritePadded(char* at, uint64_t value, std::size_t width);
  // The value of a hex digit (either case), or -1.
  static int HexDigit(char c);
  // Two hex digits per byte, lowest address first; false (bytes unspecified) for an odd or empty
  // text or a character that is not a hex digit.
  static bool ParseHex(const std::string& text, std::vector<uint8_t>& bytes);
  // The IEEE-754 double in the first 8 bytes, little-endian (missing bytes count as 0).
  static double LittleEndianDouble(const std::vector<uint8_t>& bytes);
};
