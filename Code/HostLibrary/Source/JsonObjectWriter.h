// CJsonObjectWriter: appends one JSON object to a text, member by member, in the layout of the
// configuration file: each member on a line of its own, indented by two spaces a level, "{}" for an
// object without members. Values are written from parsed JSON or given as text (kept as read).
//
// One writer belongs to one thread; it writes into a CTextOut its caller owns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "TextOut.h"

class CJsonObjectWriter {
 public:
  // Writes the opening brace at the end of out; indent: the spaces before the object's closing brace.
  CJsonObjectWriter(CTextOut& out, std::size_t indent);
  CJsonObjectWriter(const CJsonObjectWriter&) = delete;
  CJsonObjectWriter& operator=(const CJsonObjectWriter&) = delete;

  void Member(const std::string& key, const nlohmann::ordered_json& value);
  void RawMember(const std::string& key, std::string_view text);
  // Starts a member and leaves its value to the caller, who writes it at the end of the returned text
  // with ValueIndent() as its indent.
  CTextOut& BeginMember(const std::string& key);
  std::size_t ValueIndent() const { return m_indent + 2; }
  // The closing brace.
  void End();

  // value as text at indent (the spaces before its closing bracket), arrays and objects over lines.
  static void Append(const nlohmann::ordered_json& value, std::size_t indent, CTextOut& out);

 private:
  CTextOut& m_out;
  std::size_t m_indent;
  bool m_empty = true;
};
