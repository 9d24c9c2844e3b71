/*
 * Converts between numbers or raw bytes and their text, independent of the locale.
 */
#include "NumberText.h"

#include <cstring>

#include <charconv>

std::string CNumberText::Shortest(double value) {
  char text[32];
  const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminating zero, so the end comes from result.ptr. The shortest form of a
  // double needs at most 24 characters, which fits the buffer.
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

int CNumberText::HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool CNumberText::ParseHex(const std::string& text, std::vector<uint8_t>& bytes) {
  if (text.empty() || text.size() % 2 != 0) return false;
  bytes.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    // "1F" gives 1 * 16 + 15 = 31.
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

double CNumberText::LittleEndianDouble(const std::vector<uint8_t>& bytes) {
  uint64_t bits = 0;
  // Widened before the shift, which reaches 56 bits. Six zero bytes followed by F0 3F assemble to
  // 0x3FF0000000000000, which is 1.0.
  for (std::size_t i = 0; i < 8 && i < bytes.size(); ++i) bits |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
