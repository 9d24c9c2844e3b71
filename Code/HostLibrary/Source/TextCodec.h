// Conversions between the API's UTF-16 text (WCHAR) and the UTF-8 of the configuration file.
#pragma once

#include <string>

#include "RtQorApi/QorTypes.h"

// The library's own UTF-16 strings.
using QorString = std::basic_string<WCHAR>;

class CTextCodec {
 public:
  // UTF-16 to UTF-8. A surrogate without its partner is written as U+FFFD (EF BF BD): the file holds
  // only valid UTF-8, so such a text does not come back unchanged. Null gives "".
  static std::string ToUtf8(const WCHAR* text);
  static std::string ToUtf8(const QorString& text);
  // UTF-8 to UTF-16 with surrogate pairs above U+FFFF. Every ill-formed sequence (the parser refuses
  // them in the file; this also serves messages quoting raw bytes) becomes U+FFFD.
  static QorString FromUtf8(const std::string& text);
  // Null gives "".
  static QorString Copy(const WCHAR* text);
};
