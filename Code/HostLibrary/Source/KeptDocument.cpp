/*
 * Splits a configuration document into top-level fields and system entries kept as text, and later
 * puts the document together again around the current nodes. Reading leaves an empty text wherever
 * a system of the given driver stood. Writing replays the fields in order and, at "systems", fills
 * those empty places from the configuration's children while the other entries go out unchanged.
 */
#include "KeptDocument.h"

#include <unordered_map>
#include <utility>

#include "ConfigurationSchema.h"
#include "JsonObjectWriter.h"
#include "JsonText.h"
#include "NodeWriter.h"
#include "StoredNode.h"

namespace {

constexpr const char* kSystems = "systems";

}  // namespace

CKeptDocument CKeptDocument::Empty() {
  CKeptDocument document;
  // Field values are raw JSON text, so dump() supplies the quotes and escapes that RawMember does
  // not get from a plain string.
  document.m_fields.push_back(SField{"format", nlohmann::ordered_json(CConfigurationSchema::kFormat).dump()});
  document.m_fields.push_back(SField{"version", std::to_string(CConfigurationSchema::kVersion)});
  document.m_fields.push_back(SField{kSystems, std::string()});
  return document;
}

CKeptDocument CKeptDocument::Of(std::string_view text, const std::string& driver) {
  CKeptDocument document;
  document.m_byteOrderMark = CJsonText::HasByteOrderMark(text);
  const CStoredNode top(CJsonText::Document(text), "");
  // A name given twice keeps its first place and its last value, as a parser building the document
  // would keep it.
  std::unordered_map<std::string, std::size_t> placeOf;
  for (const auto& member : top.Members()) {
    std::string key = CJsonText::DecodeKey(member.first);
    std::string value = key == kSystems ? std::string() : std::string(member.second);
    // The index is taken before the push, so it is the slot the new field is about to fill;
    // emplace copies key, which leaves it free to be moved below.
    const auto placed = placeOf.emplace(key, document.m_fields.size());
    if (placed.second) {
      document.m_fields.push_back(SField{std::move(key), std::move(value)});
    } else {
      document.m_fields[placed.first->second].value = std::move(value);
    }
  }
  CJsonText::ForEachEntry(top.RawField(kSystems), [&](std::string_view entry) {
    const CStoredNode system(entry, "");
    document.m_systems.push_back(
        SSystem{!driver.empty() && CNodeState::IsOfDriver(system, driver) ? std::string() : std::string(entry)});
  });
  return document;
}

void CKeptDocument::Write(const CNodeState& configuration, const std::string& driver, CTextOut& out) const {
  if (m_byteOrderMark) out += CJsonText::kByteOrderMark;
  CJsonObjectWriter top(out, 0);
  bool systemsWritten = false;
  for (const SField& field : m_fields) {
    if (field.key == kSystems) {
      WriteSystems(configuration, driver, top.ValueIndent(), top.BeginMember(kSystems));
      systemsWritten = true;
    } else {
      top.RawMember(field.key, field.value);
    }
  }
  // A document that was read without a "systems" member gets one after its other fields, "[]" if
  // there is nothing to list.
  if (!systemsWritten) WriteSystems(configuration, driver, top.ValueIndent(), top.BeginMember(kSystems));
  top.End();
  out += '\n';
}

void CKeptDocument::WriteSystems(const CNodeState& configuration, const std::string& driver, std::size_t indent,
                                 CTextOut& out) const {
  // Ours in their order: a built system or the text of a stored-only one.
  struct SOurs {
    const CQorNode* built;
    const std::string* storedOnly;
  };
  std::vector<SOurs> ours;
  CNodeWriter::ForEachChild(configuration, [&ours](const CQorNode* built, const std::string* storedOnly) {
    ours.push_back(SOurs{built, storedOnly});
  });
  // The size means that no place is the driver's own; the loop below then never meets last, and
  // ours follow all kept entries. With places own, other, own and systems A, B, C, last is 2 and
  // the output is A, other, B, C; with A alone it is A, other.
  std::size_t last = m_systems.size();
  for (std::size_t i = 0; i < m_systems.size(); ++i) {
    if (m_systems[i].text.empty()) last = i;
  }
  bool first = true;
  const auto item = [&](const std::string& text, const CQorNode* built) {
    // The bracket is opened by the first item, so first still being true after the loops means
    // that nothing was written.
    out += first ? "[\n" : ",\n";
    first = false;
    out.Repeat(indent + 2, ' ');
    if (built != nullptr) {
      CNodeWriter::Write(*built, &driver, indent + 2, out);
    } else {
      out += text;
    }
  };
  std::size_t next = 0;
  static const std::string kBuilt;
  const auto putOurs = [&] {
    item(ours[next].storedOnly != nullptr ? *ours[next].storedOnly : kBuilt, ours[next].built);
    ++next;
  };
  for (std::size_t i = 0; i < m_systems.size(); ++i) {
    if (!m_systems[i].text.empty()) {
      item(m_systems[i].text, nullptr);
      continue;
    }
    if (next < ours.size()) putOurs();
    if (i == last) {
      while (next < ours.size()) putOurs();
    }
  }
  while (next < ours.size()) putOurs();
  if (first) {
    out += "[]";
    return;
  }
  out += '\n';
  out.Repeat(indent, ' ');
  out += ']';
}
