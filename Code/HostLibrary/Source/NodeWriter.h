// CNodeWriter: a node tree as the elements of a configuration document, written as text in the
// file's layout (CJsonObjectWriter); what no class read is written back as it was read.
#pragma once

#include <cstddef>
#include <string>

#include "NodeState.h"
#include "TextOut.h"

class CNodeWriter {
 public:
  // Appends the element of node with its subtree at the end of out, indent being the spaces before
  // its closing brace: the known fields first, then those no class read, then the children. With
  // driver set, the element starts with that "driver" field (systems).
  static void Write(const CQorNode& node, const std::string* driver, std::size_t indent, CTextOut& out);

  // The children of state in their order, the stored-only ones (their text) in their places: calls
  // child(built, storedOnly) for each, one of the two set.
  template <typename F>
  static void ForEachChild(const CNodeState& state, F&& child);

 private:
  static void WriteChildren(const CNodeState& state, std::size_t indent, CTextOut& out);
};

template <typename F>
void CNodeWriter::ForEachChild(const CNodeState& state, F&& child) {
  std::size_t storedOnly = 0;
  const auto& kept = state.storedOnlyChildren;
  for (std::size_t i = 0; i < state.children.size(); ++i) {
    while (storedOnly < kept.size() && kept[storedOnly].builtBefore <= i) child(nullptr, &kept[storedOnly++].element);
    child(state.children[i].get(), nullptr);
  }
  while (storedOnly < kept.size()) child(nullptr, &kept[storedOnly++].element);
}
