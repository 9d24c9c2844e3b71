// CNodeWriter: a node tree as the elements of a configuration document.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

class CNodeState;
class CQorNode;

class CNodeWriter {
 public:
  // The element of node with its subtree: the known fields first, then those no class read, then the
  // children. With driver set, the element starts with that "driver" field (systems).
  static nlohmann::ordered_json Write(const CQorNode& node, const std::string* driver);
  // The elements of the children of state in their order, the stored-only ones in their places.
  static nlohmann::ordered_json WriteChildren(const CNodeState& state, const std::string* driver);
};
