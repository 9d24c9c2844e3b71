/*
 * Converts text between UTF-16 and UTF-8 by decoding each character to a code point and encoding
 * that with AppendUtf8 or AppendUtf16. Bad input does not stop a conversion: U+FFFD takes its
 * place and decoding goes on behind it. The pointer overload of ToUtf8 ends at the first zero,
 * while the QorString overload converts the whole length, embedded zeros included.
 */
#include "TextCodec.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The lead byte carries the top bits and the sequence length, each following byte six more bits:
// U+20AC becomes E2 82 AC. Callers pass no surrogates and nothing above 0x10FFFF.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendUtf16(QorString& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<WCHAR>(c));
  } else {
    // The 20 bits left after the subtraction are split in two halves: U+1F600 leaves 0xF600, which
    // gives D83D DE00.
    c -= 0x10000;
    out.push_back(static_cast<WCHAR>(0xD800 + (c >> 10)));
    out.push_back(static_cast<WCHAR>(0xDC00 + (c & 0x3FF)));
  }
}

bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

std::string Utf16ToUtf8(const WCHAR* text, std::size_t length) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const uint32_t u = static_cast<uint16_t>(text[i]);
    if (IsHighSurrogate(u) && i + 1 < length && IsLowSurrogate(static_cast<uint16_t>(text[i + 1]))) {
      const uint32_t low = static_cast<uint16_t>(text[++i]);
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      // Only this one unit is used up, so whatever follows a lone high surrogate is still decoded
      // for itself.
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

}  // namespace

std::string CTextCodec::ToUtf8(const WCHAR* text) {
  if (text == nullptr) return std::string();
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  return Utf16ToUtf8(text, length);
}

std::string CTextCodec::ToUtf8(const QorString& text) { return Utf16ToUtf8(text.data(), text.size()); }

QorString CTextCodec::FromUtf8(const std::string& text) {
  QorString out;
  // Enough for the whole result, since no sequence, good or bad, yields more units than it has
  // bytes; four bytes give two.
  out.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      out.push_back(static_cast<WCHAR>(b0));
      ++i;
      continue;
    }
    // Expected sequence length and the smallest code point it may carry (shorter forms are overlong).
    std::size_t length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    // Bytes 80 to C1 and F5 to FF match no branch and leave length at 0, so each becomes one
    // replacement. C0 and C1 could only begin overlong forms.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2, c = b0 & 0x1F, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3, c = b0 & 0x0F, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4, c = b0 & 0x07, minimum = 0x10000;
    }
    std::size_t used = 1;
    bool good = length != 0;
    while (good && used < length) {
      if (i + used >= n) {
        good = false;
        break;
      }
      const auto b = static_cast<unsigned char>(text[i + used]);
      if ((b & 0xC0) != 0x80) {
        good = false;
        break;
      }
      c = (c << 6) | (b & 0x3F);
      ++used;
    }
    // The ranges of the lead byte let some bad values through: E0 80 80 is overlong, ED A0 80
    // gives the surrogate D800, and F4 90 80 80 gives 0x110000.
    if (good && (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) good = false;
    if (good) {
      AppendUtf16(out, c);
      i += length;
    } else {
      // One replacement per maximal bad prefix; resume at the byte that broke the sequence.
      out.push_back(static_cast<WCHAR>(kReplacement));
      // At least 1, so the loop always moves on. In E2 82 41 the first two bytes become one
      // replacement and 41 is read next as "A".
      i += used;
    }
  }
  return out;
}

QorString CTextCodec::Copy(const WCHAR* text) { return text == nullptr ? QorString() : QorString(text); }
