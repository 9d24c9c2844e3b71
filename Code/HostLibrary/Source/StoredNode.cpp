/*
 * Splits one JSON element into its direct members once, at construction, and answers each lookup
 * from that list of views. A value is parsed only when Field or Parsed asks for it.
 */
#include "StoredNode.h"

#include <utility>

#include "JsonText.h"

CStoredNode::CStoredNode(std::string_view element, std::string pointer)
    : m_element(element), m_pointer(std::move(pointer)) {
  CJsonText::ForEachMember(m_element,
                           [this](std::string_view name, std::string_view value) { m_members.emplace_back(name, value); });
}

std::string_view CStoredNode::RawField(const char* key) const {
  for (auto it = m_members.rbegin(); it != m_members.rend(); ++it) {
    if (CJsonText::KeyIs(it->first, key)) return it->second;
  }
  return std::string_view();
}

std::optional<nlohmann::ordered_json> CStoredNode::Field(const char* key) const {
  const std::string_view value = RawField(key);
  // A JSON value has at least one character, so an empty view can only mean that the key is
  // absent.
  if (value.empty()) return std::nullopt;
  return Parsed(value);
}

nlohmann::ordered_json CStoredNode::Parsed(std::string_view value) {
  // The first character alone decides, so "[1,2]" gives an empty array without being parsed. For
  // other text, parse throws when it is ill-formed or empty.
  if (!value.empty() && value.front() == '[') return nlohmann::ordered_json::array();
  return nlohmann::ordered_json::parse(value.begin(), value.end());
}

std::string CStoredNode::PointerTo(const std::string& token) const {
  // JSON pointer escaping: "~" as "~0", "/" as "~1".
  std::string out = m_pointer + "/";
  // One pass, so an escape is not escaped again: "a/b~c" becomes "a~1b~0c".
  for (const char c : token) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

std::string CStoredNode::PointerTo(std::size_t index) const { return m_pointer + "/" + std::to_string(index); }

uint64_t CStoredNode::Unsigned(const nlohmann::ordered_json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer() && value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
  return 0;
}
