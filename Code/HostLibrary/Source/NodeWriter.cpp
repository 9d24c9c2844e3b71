/*
 * Turns a node and its subtree into indented JSON text. Write puts out the fields the library
 * knows, then the unknown fields kept from loading, then the children, for which WriteChildren
 * calls Write again. Children that were never built are written from their kept text, in their old
 * place among the built ones. The nodes are only read, and all text goes to the one output passed
 * down.
 */
#include "NodeWriter.h"

#include <cstring>

#include "JsonObjectWriter.h"

namespace {

using json = nlohmann::ordered_json;

std::string Hex(const uint8_t* bytes, std::size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    // High half first: the bytes 0x0A and 0xFF give "0AFF". A count of 0 gives an empty string.
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

// The names a node's element is written with; an unknown field of one of these names is not
// written a second time.
constexpr const char* kNodeFields[] = {"driver", "kind", "type", "id", "name", "active", "valid", "sampleRate",
                                       "parameters", "children", nullptr};
// These names are reserved for packets only; on another node a field such as busFormat counts as
// unknown and is written back.
constexpr const char* kPacketFields[] = {"dataFormat", "dataDirection", "busFormat", "dataLength", nullptr};
constexpr const char* kFormatFields[] = {"dataType", "noValue", "sensorMode", "minimum", "maximum", "unit", nullptr};

bool IsIn(const std::string& key, const char* const* names) {
  for (const char* const* name = names; *name != nullptr; ++name) {
    if (key == *name) return true;
  }
  return false;
}

void WriteDataFormat(const CNodeState& s, CJsonObjectWriter& element) {
  CTextOut& out = element.BeginMember("dataFormat");
  CJsonObjectWriter format(out, element.ValueIndent());
  format.Member("dataType", static_cast<uint32_t>(s.dataType));
  // Only the first noValueCount bytes of the 8-byte buffer are in use.
  format.Member("noValue", Hex(s.noValue.data(), s.noValueCount));
  format.Member("sensorMode", static_cast<uint32_t>(s.sensorMode));
  format.Member("minimum", s.minimum);
  format.Member("maximum", s.maximum);
  format.Member("unit", CTextCodec::ToUtf8(s.unit));
  for (const SRawField& field : s.unknownDataFormat) {
    // Field values are kept as JSON text, so they go out raw; writing them as strings would quote
    // them again.
    if (!IsIn(field.key, kFormatFields)) format.RawMember(field.key, field.value);
  }
  format.End();
}

}  // namespace

void CNodeWriter::Write(const CQorNode& node, const std::string* driver, std::size_t indent, CTextOut& out) {
  const CNodeState& s = node.State();
  const bool packet = s.role == ENodeRole::Packet;
  CJsonObjectWriter element(out, indent);
  if (driver != nullptr) element.Member("driver", *driver);
  element.Member("kind", s.nodeKind);
  element.Member("type", s.typeCode);
  element.Member("id", s.id);
  element.Member("name", CTextCodec::ToUtf8(s.name));
  element.Member("active", s.active);
  element.Member("valid", s.valid);
  element.Member("sampleRate", s.sampleRate);
  element.Member("parameters", s.parameters);
  if (packet) {
    WriteDataFormat(s, element);
    element.Member("dataDirection", s.dataDirection);
    element.Member("busFormat", s.busFormat);
    element.Member("dataLength", s.dataLength);
  }
  for (const SRawField& field : s.unknownFields) {
    // "driver" of a system is the configuration's: a system without one given here keeps its own.
    const bool written = IsIn(field.key, kNodeFields) ? (field.key != "driver" || driver != nullptr)
                                                      : packet && IsIn(field.key, kPacketFields);
    if (!written) element.RawMember(field.key, field.value);
  }
  // A node with neither built nor stored-only children gets no "children" member at all.
  if (!s.children.empty() || !s.storedOnlyChildren.empty()) WriteChildren(s, element.ValueIndent(), element.BeginMember("children"));
  element.End();
}

void CNodeWriter::WriteChildren(const CNodeState& state, std::size_t indent, CTextOut& out) {
  out += "[\n";
  bool first = true;
  ForEachChild(state, [&](const CQorNode* built, const std::string* storedOnly) {
    // The separator goes before each entry but the first, so built and stored-only entries can mix
    // without a trailing comma.
    if (!first) out += ",\n";
    first = false;
    out.Repeat(indent + 2, ' ');
    if (built != nullptr) {
      // No driver is passed down, so a "driver" field among a child's unknown fields is written
      // back as read.
      Write(*built, nullptr, indent + 2, out);
    } else {
      out += *storedOnly;
    }
  });
  out += '\n';
  out.Repeat(indent, ' ');
  out += ']';
}
