// CStoredNode: one node's element of a configuration file while the tree is read from it: a view
// into the file's text, read field by field as the node asks (CJsonText), so that no document is
// built beside the nodes. It refers into the text and lives only as long as the read that made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

class CStoredNode {
 public:
  // element: the element's text, accepted as JSON; pointer: its JSON pointer in the document ("" for
  // the document itself), for messages.
  CStoredNode(std::string_view element, std::string pointer);

  std::string_view Text() const { return m_element; }
  // The members of the element in the order of the text: name as written, value.
  const std::vector<std::pair<std::string_view, std::string_view>>& Members() const { return m_members; }
  const std::string& Pointer() const { return m_pointer; }
  bool IsObject() const { return !m_element.empty() && m_element.front() == '{'; }

  // The text of a field's value; empty when the element has none (or is no object). Of a name
  // given twice, the last value counts, as a parser that builds the document would keep it.
  std::string_view RawField(const char* key) const;
  // The value of a field, parsed; none when the element has none. An array comes back empty: its
  // entries are read with ForEachEntry, never built as a whole.
  std::optional<nlohmann::ordered_json> Field(const char* key) const;

  // The pointer of a field or array entry below this element.
  std::string PointerTo(const std::string& token) const;
  std::string PointerTo(std::size_t index) const;

  // A number the file checks have found to be a non-negative integer.
  static uint64_t Unsigned(const nlohmann::ordered_json& value);
  // A value as written, parsed (arrays come back empty, as with Field).
  static nlohmann::ordered_json Parsed(std::string_view value);

 private:
  std::string_view m_element;
  std::string m_pointer;
  // Found once: a node asks for a dozen fields, and each search would step over its subtree.
  std::vector<std::pair<std::string_view, std::string_view>> m_members;
};
