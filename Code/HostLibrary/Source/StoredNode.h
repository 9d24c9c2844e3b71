// CStoredNode: one node's element of a configuration document while the tree is read from it. It
// refers into the document and lives only as long as the read that made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

class CStoredNode {
 public:
  // pointer: the element's JSON pointer in the document ("" for the document itself), for messages.
  CStoredNode(const nlohmann::ordered_json& element, std::string pointer);

  const nlohmann::ordered_json& Element() const { return m_element; }
  const std::string& Pointer() const { return m_pointer; }
  // The element's field, or null when it has none (or is no object).
  const nlohmann::ordered_json* Field(const char* key) const;
  // The pointer of a field or array entry below this element.
  std::string PointerTo(const std::string& token) const;
  std::string PointerTo(std::size_t index) const;

  // A number the file checks have found to be a non-negative integer.
  static uint64_t Unsigned(const nlohmann::ordered_json& value);

 private:
  const nlohmann::ordered_json& m_element;
  std::string m_pointer;
};
