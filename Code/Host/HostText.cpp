/*
 * Converts between UTF-8 and UTF-16 by way of whole code points, and turns control characters into
 * visible escapes. FromUtf8 draws code points from NextCodePoint and writes them as units; ToUtf8
 * joins surrogate pairs and hands the values to AppendUtf8. Malformed input does not stop a
 * conversion: kReplacement takes its place and decoding goes on behind it.
 */
#include "HostText.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at text[i], moving i past it.
char32_t NextCodePoint(const std::string& text, std::size_t& i) {
  const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  // Needs i inside the text. The lead byte is consumed even when it is bad, so a loop over the
  // text always moves on.
  const unsigned char lead = byte(i++);
  if (lead < 0x80) return lead;
  // The lead byte tells how many continuation bytes follow and the smallest value that needs them.
  std::size_t extra = 0;
  char32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    smallest = 0x10000;
  } else {
    return kReplacement;
  }
  // The mask keeps the lead byte's payload bits, 0x0F for two continuation bytes: E2 82 AC gives
  // 0x2, 0x82, then 0x20AC.
  char32_t value = lead & (0x3F >> extra);
  for (std::size_t k = 0; k < extra; ++k) {
    // The offending byte is not consumed but decoded next as a lead byte: C3 41 gives U+FFFD and
    // then "A".
    if (i >= text.size() || (byte(i) & 0xC0) != 0x80) return kReplacement;
    value = (value << 6) | (byte(i++) & 0x3F);
  }
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  // Overlong forms are refused as well: C0 80 decodes to 0, below the smallest value 0x80.
  return (value < smallest || value > 0x10FFFF || surrogate) ? kReplacement : value;
}

void AppendUtf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (value >> 18));
    out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

}  // namespace

CHostText::String CHostText::FromUtf8(const std::string& text) {
  String out;
  // Enough for any input: a code point takes no more UTF-16 units than it had UTF-8 bytes.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t value = NextCodePoint(text, i);
    if (value < 0x10000) {
      out += static_cast<WCHAR>(value);
    } else {
      // U+1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
      out += static_cast<WCHAR>(0xD800 + ((value - 0x10000) >> 10));
      out += static_cast<WCHAR>(0xDC00 + ((value - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string CHostText::ToUtf8(const WCHAR* text) {
  std::size_t length = 0;
  if (text != nullptr) {
    while (text[length] != 0) ++length;
  }
  return ToUtf8(text, length);
}

std::string CHostText::ToUtf8(const WCHAR* text, std::size_t length) {
  std::string out;
  if (text == nullptr) return out;
  for (std::size_t i = 0; i < length; ++i) {
    const char32_t unit = static_cast<uint16_t>(text[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // At the end of the text 0 stands in, which is no low surrogate, so a trailing high one is
      // replaced.
      const char32_t low = i + 1 < length ? static_cast<uint16_t>(text[i + 1]) : 0;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
      AppendUtf8(out, kReplacement);
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::string CHostText::EscapedLines(const std::string& text) {
  std::string out;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = text.find('\n', begin);
    // The piece after the last line break may be empty, which keeps a final break in the result.
    out += Escaped(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) return out;
    out += '\n';
    begin = end + 1;
  }
}

std::string CHostText::Escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Holds the longest escape, a backslash, "u" and four digits, with its NUL: 7 bytes.
  char hex[8];
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == 0) {
      out += "\\0";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // A C1 control in UTF-8 (U+0080 to U+009F), which some terminals obey like ESC [.
      std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned char>(text[i + 1]));
      out += hex;
      // Skips the second byte, which after C2 equals the code point: C2 9B is U+009B.
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}
