// Numbers as qorhost writes them into tables, JSON and CSV.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CNumberText {
 public:
  // The shortest text that reads back as exactly this double ("0.01", "5", "-50", "nan").
  static std::string Shortest(double value);
  // Upper-case hex digits, two per byte, no separators: "0108FF".
  static std::string Hex(const uint8_t* bytes, std::size_t count);
};
