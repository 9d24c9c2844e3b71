#include "StoredNode.h"

#include <utility>

CStoredNode::CStoredNode(const nlohmann::ordered_json& element, std::string pointer)
    : m_element(element), m_pointer(std::move(pointer)) {}

const nlohmann::ordered_json* CStoredNode::Field(const char* key) const {
  if (!m_element.is_object()) return nullptr;
  const auto it = m_element.find(key);
  return it == m_element.end() ? nullptr : &*it;
}

std::string CStoredNode::PointerTo(const std::string& token) const {
  // JSON pointer escaping: "~" as "~0", "/" as "~1".
  std::string out = m_pointer + "/";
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
