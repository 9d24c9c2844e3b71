#include "JsonText.h"

#include <cstring>

#include <nlohmann/json.hpp>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The offset just past the string that opens at offset.
std::size_t StringEnd(std::string_view text, std::size_t offset) {
  std::size_t at = offset + 1;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '\\') {
      at += 2;
    } else if (c == '"') {
      return at + 1;
    } else {
      ++at;
    }
  }
  return text.size();
}

}  // namespace

std::size_t CJsonText::SkipSpace(std::string_view text, std::size_t offset) {
  while (offset < text.size() && IsSpace(text[offset])) ++offset;
  return offset;
}

std::size_t CJsonText::EndOf(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  const char first = text[offset];
  if (first == '"') return StringEnd(text, offset);
  if (first == '{' || first == '[') {
    // Brackets inside strings do not count; the text is JSON, so the others pair up.
    std::size_t depth = 0;
    std::size_t at = offset;
    while (at < text.size()) {
      const char c = text[at];
      if (c == '"') {
        at = StringEnd(text, at);
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return at + 1;
      }
      ++at;
    }
    return text.size();
  }
  // A number or a literal: up to the next separator.
  std::size_t at = offset;
  while (at < text.size() && !IsSpace(text[at]) && text[at] != ',' && text[at] != ']' && text[at] != '}') ++at;
  return at;
}

std::string_view CJsonText::Document(std::string_view text) {
  if (HasByteOrderMark(text)) text.remove_prefix(kByteOrderMark.size());
  const std::size_t first = SkipSpace(text, 0);
  std::size_t end = text.size();
  while (end > first && IsSpace(text[end - 1])) --end;
  return text.substr(first, end - first);
}

bool CJsonText::HasByteOrderMark(std::string_view text) { return text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0; }

std::string CJsonText::DecodeKey(std::string_view key) {
  if (key.size() < 2) return std::string();
  const std::string_view inside = key.substr(1, key.size() - 2);
  if (inside.find('\\') == std::string_view::npos) return std::string(inside);
  return nlohmann::json::parse(key.begin(), key.end()).get<std::string>();
}

bool CJsonText::KeyIs(std::string_view key, const char* name) {
  const std::size_t length = std::strlen(name);
  if (key.size() == length + 2 && key.compare(1, length, name) == 0) return true;
  // Only a key with an escape can spell the name in other characters.
  return key.find('\\') != std::string_view::npos && DecodeKey(key) == name;
}
