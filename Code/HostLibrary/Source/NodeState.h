// CNodeState: the library's record of one node of a configuration tree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "RtQorApi/QorNode.h"
#include "TextCodec.h"

class CConfigurationState;
class CStoredNode;
class CPacket;

// Which library class a node is built on; set by the constructors, base first, so it ends as the most
// derived library class. It replaces dynamic_cast, which is unreliable across module boundaries.
enum class ENodeRole : uint8_t { Node, QorNode, System, Module, Packet, Configuration };

// A stored child (or system) that no factory created: kept as the bytes the file holds (its own
// layout, escapes and numbers) so that saving writes it back as it was, in its place, after the
// first builtBefore of its created siblings.
struct SStoredOnly {
  std::size_t builtBefore;
  std::string element;
};

// A field of a stored element that no class read: its name (decoded) and its value as the bytes the
// file holds, written back as they were read.
struct SRawField {
  std::string key;
  std::string value;
};

class CNodeState {
 public:
  explicit CNodeState(CNode& owner);
  CNodeState(const CNodeState&) = delete;
  CNodeState& operator=(const CNodeState&) = delete;
  ~CNodeState();

  // The configuration that holds the owner (the owner itself when it is one); null for a node that is
  // not linked below a configuration.
  CConfigurationState* FindConfiguration() const;

  // Links child (created for kind and type) as the last child, with the given identifier, and takes
  // ownership. False, child destroyed, when memory runs out.
  bool Adopt(CQorNode* child, uint16_t kind, uint16_t type, uint32_t id) noexcept;

  // Creates a node through create(owner, kind, type) and links it as the last child with a fresh
  // identifier (0 outside a configuration). Null, without calling create, when the owner holds 65535
  // children, the configuration has no identifier left or the node-creation test seam refuses.
  CQorNode* CreateLinked(uint16_t kind, uint16_t type, CQorNode* (*create)(CNode& owner, uint16_t, uint16_t));

  // Creates, links and reads the nodes stored in the array key of stored, each through
  // create(owner, kind, type); a node for which create gives null is kept as stored-only, with its
  // subtree. With driver set, only the entries whose "driver" is that driver are read.
  HRESULT ReadStoredChildren(const CStoredNode& stored, const char* key, const std::string* driver,
                             CQorNode* (*create)(CNode& owner, uint16_t, uint16_t));

  // Destroys every child, last first, and forgets the stored-only ones.
  void DestroyChildren() noexcept;

  // The subtree below the owner changed: every system above must rebuild its packet list.
  void MarkSubtreeChanged() noexcept;

  // The packets below the owner in pre-order, rebuilt when the subtree changed.
  const std::vector<CPacket*>& Packets() const;

  CNode& owner;
  ENodeRole role = ENodeRole::Node;
  uint32_t id = 0;
  QorString name;
  bool active = true;
  bool valid = true;
  CNode* parent = nullptr;
  uint16_t nodeKind = 0;
  uint16_t typeCode = 0;

  std::vector<std::unique_ptr<CQorNode>> children;
  std::vector<SStoredOnly> storedOnlyChildren;

  // Named parameters by UTF-8 name; values are JSON numbers, booleans and strings.
  nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
  double sampleRate = 0.0;

  // Packet properties.
  ET_DATA_TYPE dataType = ET_DATA_TYPE_DOUBLE;
  std::array<uint8_t, 8> noValue{};
  uint16_t noValueCount = 0;
  ET_SENSOR_MODE sensorMode = ET_SENSOR_MODE_ANALOG;
  double minimum = 0.0;
  double maximum = 0.0;
  QorString unit;
  uint16_t dataDirection = ET_DATA_DIRECTION_INPUT;
  uint16_t busFormat = 0;
  uint32_t dataLength = 0;

  // Fields of the stored element (and of its dataFormat) that no class read, in the order of the
  // file; written back on save. A name given twice keeps its first place and its last value.
  std::vector<SRawField> unknownFields;
  std::vector<SRawField> unknownDataFormat;

  // The text of the element the node is being read from; empty outside a load.
  std::string_view storedElement;

  // The members of an element (or of its dataFormat) as unknown fields, but for the names in skip
  // (a null-terminated list).
  static std::vector<SRawField> RawFieldsOf(const CStoredNode& stored, const char* const* skip);
  // Gives back the room the unknown fields' vectors took for every member of the element: the
  // classes take most of them out, and the room would stay with the node for its life (1 KiB a
  // packet of a file in the saved layout). Keeps the room where memory runs out.
  void ReleaseSpareFieldRoom() noexcept;
  // Takes a field that a class has read out of the unknown ones.
  static void Forget(std::vector<SRawField>& fields, const char* key);
  // True when a stored system names driver (letters in any case).
  static bool IsOfDriver(const CStoredNode& element, const std::string& driver);

 private:
  mutable std::vector<CPacket*> m_packets;
  mutable bool m_packetsStale = true;
};
