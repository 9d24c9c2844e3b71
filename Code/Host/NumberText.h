// Numbers as qorhost writes them into tables, JSON and CSV.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CNumberText {
 public:
  // The shortest text that reads back as exactly this double ("0.01", "5", "-50", "nan").
  static std::string Shortest(double value);
  // Upper-case hex digits, two per byte, no separators: "0108FF".
  static std::string Hex(const uint8_t* bytes, std::size_t count);
  // The value of a hex digit (either case), or -1.
  static int HexDigit(char c);
  // Two hex digits per byte, lowest address first; false (bytes unspecified) for an odd or empty
  // text or a character that is not a hex digit.
  static bool ParseHex(const std::string& text, std::vector<uint8_t>& bytes);
  // The IEEE-754 double in the first 8 bytes, little-endian (missing bytes count as 0).
  static double LittleEndianDouble(const std::vector<uint8_t>& bytes);
};
