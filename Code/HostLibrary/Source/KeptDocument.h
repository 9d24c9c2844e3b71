// CKeptDocument: what a configuration document holds beside the nodes of the driver it was loaded
// for: whether it opens with a byte order mark, its top-level fields (format, version and those the
// library does not know) and the other drivers' systems, each value as the bytes the file holds (its
// own layout, escapes and numbers), in their order, with the places of the driver's own systems among
// them. A save writes the document anew from it and the nodes: what others wrote keeps its bytes, so
// that two drivers saving a file in turns leave each other's text alone and the file settles.
//
// A plain value: copied with the configuration's state, used from one thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "TextOut.h"

class CNodeState;

class CKeptDocument {
 public:
  // The document of a configuration without systems.
  static CKeptDocument Empty();
  // From a document that CConfigurationSchema::Check accepted; the systems of driver are left to the
  // nodes.
  static CKeptDocument Of(std::string_view document, const std::string& driver);

  // The document as the file holds it, with the systems below configuration (their driver: driver)
  // in the places of the driver's systems: one into each place that held one, the rest after the
  // last of those places (at the end when there was none); places left over are dropped. Written
  // into out; the text is the same whether out counts or keeps it.
  void Write(const CNodeState& configuration, const std::string& driver, CTextOut& out) const;

  bool IsSet() const { return !m_fields.empty(); }

 private:
  struct SField {
    std::string key;
    // The value's bytes as read; empty for "systems", whose entries are m_systems.
    std::string value;
  };
  struct SSystem {
    // Empty for a place of the driver's own systems.
    std::string text;
  };
  void WriteSystems(const CNodeState& configuration, const std::string& driver, std::size_t indent,
                    CTextOut& out) const;

  bool m_byteOrderMark = false;
  std::vector<SField> m_fields;
  std::vector<SSystem> m_systems;
};
