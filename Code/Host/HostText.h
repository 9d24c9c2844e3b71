// Conversions between qorhost's UTF-8 texts and the host's UTF-16 text type WCHAR (wchar_t on
// Windows, char16_t elsewhere).
#pragma once

#include <string>

#include "Platform/WinApi.h"

class CHostText {
 public:
  using String = std::basic_string<WCHAR>;

  // Bytes that are not UTF-8 become U+FFFD.
  static String FromUtf8(const std::string& text);
  // Unpaired surrogates become U+FFFD; null gives the empty text.
  static std::string ToUtf8(const WCHAR* text);
  // length UTF-16 units of text, NUL characters among them.
  static std::string ToUtf8(const WCHAR* text, std::size_t length);
  static std::string ToUtf8(const String& text) { return ToUtf8(text.c_str(), text.size()); }
  // A name as it is printed in tables and messages: control characters (C0, DEL and C1, such as ESC,
  // a line break or NUL) as escapes ("\n", "\t", "\r", "\0", "\x1B", "\u009B"), so that a name can
  // neither move the terminal's cursor nor break a table's line. Everything else stays.
  static std::string Escaped(const std::string& text);
  // Escaped line by line: the line breaks of a message of several lines stay, every other control
  // character is escaped (a path's own line breaks are escaped where the message names it).
  static std::string EscapedLines(const std::string& text);
};
