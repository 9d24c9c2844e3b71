#include "Packets/DecodeBase64.h"

namespace {

constexpr WCHAR kCarriageReturn = 13;
constexpr WCHAR kLineFeed = 10;
constexpr WCHAR kFill = '=';

// The 128-entry table of the alphabet: every code from 0 to 127 outside it, "=" included, gives 0.
struct DecodingTable {
  uint8_t values[128] = {};
  constexpr DecodingTable() {
    for (int c = 'A'; c <= 'Z'; ++c) values[c] = static_cast<uint8_t>(c - 'A');
    for (int c = 'a'; c <= 'z'; ++c) values[c] = static_cast<uint8_t>(c - 'a' + 26);
    for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<uint8_t>(c - '0' + 52);
    values[static_cast<uint8_t>('+')] = 62;
    values[static_cast<uint8_t>('/')] = 63;
  }
};

constexpr DecodingTable kTable;

// A character above 127 lies past the table's end: it decodes as 0, like every other character
// outside the alphabet (its low bits are not looked at).
uint8_t ValueOf(WCHAR c) {
  const uint32_t code = static_cast<uint32_t>(c);
  return code < 128 ? kTable.values[code] : 0;
}

bool IsLineBreak(WCHAR c) { return c == kCarriageReturn || c == kLineFeed; }

}  // namespace

HRESULT DecodeBase64(const WCHAR* text, uint8_t* out, uint32_t capacity, uint32_t* length) {
  if (length == nullptr || (text == nullptr && *length != 0) || (out == nullptr && capacity != 0)) {
    return E_INVALIDARG;
  }
  // Line breaks at the end of the text are not data, also after a last group of fewer than four
  // characters, which would otherwise take them as characters of its own.
  uint32_t n = *length;
  while (n > 0 && IsLineBreak(text[n - 1])) --n;
  uint32_t i = 0;
  uint32_t w = 0;
  // Writes one byte; false once the buffer is full, which ends the decoding.
  auto put = [&](uint32_t value) {
    if (w >= capacity) return false;
    out[w++] = static_cast<uint8_t>(value & 0xFFu);
    return true;
  };
  while (i < n && w < capacity) {
    if (IsLineBreak(text[i])) {
      ++i;
      continue;
    }
    // The group's four characters; those past the end of the text stand as "=".
    const uint32_t left = n - i;
    WCHAR c[4];
    for (uint32_t k = 0; k < 4; ++k) c[k] = k < left ? text[i + k] : kFill;
    const uint32_t v0 = ValueOf(c[0]), v1 = ValueOf(c[1]), v2 = ValueOf(c[2]), v3 = ValueOf(c[3]);
    if (!put(v0 * 4 + (v1 >> 4))) break;
    if (c[2] != kFill && !put(v1 * 16 + (v2 >> 2))) break;
    if (c[3] != kFill && !put(v2 * 64 + v3)) break;
    i = left < 4 ? n : i + 4;
  }
  *length = w;
  return S_OK;
}
