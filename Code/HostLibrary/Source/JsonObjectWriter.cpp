/*
 * Lays out JSON as indented text. Member writes separator, indent and key through BeginMember and
 * the value through Append, which makes a nested writer for an object, so the two recurse down to
 * plain values. End has to come last, since it closes the brace the constructor wrote.
 */
#include "JsonObjectWriter.h"

CJsonObjectWriter::CJsonObjectWriter(CTextOut& out, std::size_t indent) : m_out(out), m_indent(indent) {
  m_out += '{';
}

CTextOut& CJsonObjectWriter::BeginMember(const std::string& key) {
  // The separator goes before a member, so no comma is left after the last one.
  m_out += m_empty ? "\n" : ",\n";
  m_empty = false;
  m_out.Repeat(m_indent + 2, ' ');
  m_out += nlohmann::ordered_json(key).dump();
  m_out += ": ";
  return m_out;
}

void CJsonObjectWriter::Member(const std::string& key, const nlohmann::ordered_json& value) {
  // BeginMember runs as an argument, so the key is written before Append starts.
  Append(value, ValueIndent(), BeginMember(key));
}

void CJsonObjectWriter::RawMember(const std::string& key, std::string_view text) { BeginMember(key) += text; }

void CJsonObjectWriter::End() {
  if (!m_empty) {
    m_out += '\n';
    m_out.Repeat(m_indent, ' ');
  }
  m_out += '}';
}

void CJsonObjectWriter::Append(const nlohmann::ordered_json& value, std::size_t indent, CTextOut& out) {
  if (value.is_object()) {
    CJsonObjectWriter object(out, indent);
    for (auto it = value.begin(); it != value.end(); ++it) object.Member(it.key(), it.value());
    object.End();
    return;
  }
  if (value.is_array()) {
    if (value.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < value.size(); ++i) {
      out.Repeat(indent + 2, ' ');
      Append(value[i], indent + 2, out);
      out += i + 1 < value.size() ? ",\n" : "\n";
    }
    out.Repeat(indent, ' ');
    out += ']';
    return;
  }
  out += value.dump();
}
