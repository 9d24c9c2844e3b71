/*
 * Copies, measures, formats and allocates zero-terminated WCHAR strings, with buffer sizes counted
 * in characters. CopyString and FormatString return the length written without the terminator, or
 * an error code: after QOR_E_TRUNCATED the destination holds a cut but terminated text, after
 * E_INVALIDARG it is untouched. What AllocString returns belongs to the caller and goes back
 * through FreeString, the match for its new[].
 */
#include "RtQorApi/StringTool.h"

#include <cstring>
#include <new>

int32_t CStringTool::CopyString(WCHAR* destination, const WCHAR* source, uint32_t limit) {
  if (destination == nullptr || source == nullptr || limit == 0) return E_INVALIDARG;
  const uint32_t length = GetStringLength(source);
  // Strictly less, as the terminator needs a place too: 4 characters with limit 4 are cut to 3.
  const bool fits = length < limit;
  const uint32_t copied = fits ? length : limit - 1;
  // memmove: the caller may copy within one buffer.
  std::memmove(destination, source, copied * sizeof(WCHAR));
  destination[copied] = 0;
  return fits ? static_cast<int32_t>(copied) : QOR_E_TRUNCATED;
}

uint32_t CStringTool::GetStringLength(const WCHAR* text) {
  if (text == nullptr) return 0;
  uint32_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

int32_t CStringTool::FormatString(WCHAR* destination, uint32_t size, const WCHAR* format, const WCHAR* argument) {
  if (destination == nullptr || format == nullptr || argument == nullptr || size == 0) return E_INVALIDARG;
  // Check the whole format before writing anything, so that a refused one leaves destination alone.
  uint32_t placeholders = 0;
  for (const WCHAR* p = format; *p != 0; ++p) {
    if (*p != '%') continue;
    // This may land on the terminator; the last branch then returns before the loop could step
    // past it.
    ++p;
    if (*p == 's') {
      ++placeholders;
    } else if (*p != '%') {
      return E_INVALIDARG;  // another conversion, or a "%" at the very end
    }
  }
  if (placeholders > 1) return E_INVALIDARG;

  uint32_t written = 0;
  bool truncated = false;
  auto put = [&](WCHAR c) {
    // Holds back one place for the terminator: with size 4, three characters are stored and the
    // fourth sets truncated.
    if (written + 1 < size) {
      destination[written++] = c;
    } else {
      truncated = true;
    }
  };
  for (const WCHAR* p = format; *p != 0 && !truncated; ++p) {
    if (*p != '%') {
      put(*p);
      continue;
    }
    ++p;
    if (*p == '%') {
      put('%');
    } else {
      // After the check above this can only be "%s". The argument is copied as it is, so a "%"
      // inside it has no meaning.
      for (const WCHAR* a = argument; *a != 0 && !truncated; ++a) put(*a);
    }
  }
  destination[written] = 0;
  return truncated ? QOR_E_TRUNCATED : static_cast<int32_t>(written);
}

WCHAR* CStringTool::AllocString(const WCHAR* text) {
  if (text == nullptr) return nullptr;
  const uint32_t length = GetStringLength(text);
  WCHAR* copy = new (std::nothrow) WCHAR[length + 1];
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, (length + 1) * sizeof(WCHAR));
  return copy;
}

void CStringTool::FreeString(WCHAR* text) { delete[] text; }
