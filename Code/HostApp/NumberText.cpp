/*
 * Formats doubles and bytes as text that does not depend on the locale.
 */
#include "NumberText.h"

#include <charconv>

std::string CNumberText::Shortest(double value) {
  // The longest shortest form has 24 characters ("-2.2250738585072014e-308"), so 32 suffice.
  // to_chars writes no terminating zero; result.ptr marks the end.
  char text[32];
  const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string CNumberText::Hex(const uint8_t* bytes, std::size_t count) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}
