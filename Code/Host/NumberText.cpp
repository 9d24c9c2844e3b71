#include "NumberText.h"

#include <cstring>

#include <charconv>

std::string CNumberText::Shortest(double value) {
  char text[kShortestChars];
  return std::string(text, WriteShortest(text, value));
}

char* CNumberText::WriteShortest(char* at, double value) { return std::to_chars(at, at + kShortestChars, value).ptr; }

std::string CNumberText::Hex(const uint8_t* bytes, std::size_t count) {
  std::string text(count * 2, '\0');
  WriteHex(&text[0], bytes, count);
  return text;
}

namespace {

// The two hex digits of every byte value, made at compile time: one copy of two characters per byte.
struct SHexPairs {
  char digits[256][2];
};

constexpr SHexPairs MakeHexPairs() {
  constexpr char kDigits[] = "0123456789ABCDEF";
  SHexPairs pairs{};
  for (int value = 0; value < 256; ++value) {
    pairs.digits[value][0] = kDigits[value >> 4];
    pairs.digits[value][1] = kDigits[value & 0x0F];
  }
  return pairs;
}

constexpr SHexPairs kHexPairs = MakeHexPairs();

}  // namespace

char* CNumberText::WriteHex(char* at, const uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, at += 2) std::memcpy(at, kHexPairs.digits[bytes[i]], 2);
  return at;
}

char* CNumberText::WriteInteger(char* at, int64_t value) { return std::to_chars(at, at + kIntegerChars, value).ptr; }

char* CNumberText::WriteInteger(char* at, uint64_t value) { return std::to_chars(at, at + kIntegerChars, value).ptr; }

char* CNumberText::WritePadded(char* at, uint64_t value, std::size_t width) {
  char digits[kIntegerChars];
  const char* end = WriteInteger(digits, value);
  const auto count = static_cast<std::size_t>(end - digits);
  for (std::size_t i = count; i < width; ++i) *at++ = '0';
  std::memcpy(at, digits, count);
  return at + count;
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
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

double CNumberText::LittleEndianDouble(const std::vector<uint8_t>& bytes) {
  uint64_t bits = 0;
  for (std::size_t i = 0; i < 8 && i < bytes.size(); ++i) bits |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
