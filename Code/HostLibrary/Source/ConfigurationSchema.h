// CConfigurationSchema: what a configuration document must look like (docs/configuration-file.md).
// A document is checked as a whole before any node is built from it, and before it is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

class CConfigurationSchema {
 public:
  static constexpr const char* kFormat = "RtQorConfiguration";
  static constexpr int kVersion = 1;
  // Nodes below a system, counted from the system: deeper documents are refused (the tree is read and
  // written recursively).
  static constexpr int kMaxDepth = 32;
  // Arrays and objects nested in one another, counted from the document: deeper documents are refused
  // (copying, comparing and writing a document recurse once per level). Far above what kMaxDepth
  // nodes with their fields need.
  static constexpr int kMaxNesting = 256;

  // Reads UTF-8 JSON text through without building it. False, with problem saying where and what
  // ("line 3, column 7: ..."), when it is not JSON, not valid UTF-8, holds a number beyond the range
  // of a double or nests deeper than kMaxNesting.
  static bool Parse(std::string_view text, std::string& problem);
  // Checks text that Parse accepted: every known field of every system (of every driver) for
  // presence, type and range, and the identifiers for uniqueness. False, with problem
  // "at <JSON pointer>: <what>", at the first fault. highestId receives the largest identifier (0
  // without nodes).
  static bool Check(std::string_view document, uint32_t& highestId, std::string& problem);
};
