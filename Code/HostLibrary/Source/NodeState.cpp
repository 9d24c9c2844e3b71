/*
 * Builds, links, searches and tears down the tree of node records. Nodes come in through
 * CreateLinked with a fresh identifier or through ReadStoredChildren with the stored one; both run
 * a factory and hand the result to Adopt, which takes ownership and sets the parent link. Parent
 * links carry searches and stale marks up to the root, while the children lists carry packet
 * collection down. Packet lists are rebuilt only when next asked for, so a change to children must
 * be followed by a mark.
 */
#include "NodeState.h"

#include <new>
#include <unordered_map>
#include <utility>

#include "ConfigurationState.h"
#include "JsonText.h"
#include "RtQorApi/Packet.h"
#include "RtQorApi/QorConfigurationBase.h"
#include "StoredNode.h"
#include "TestSeams.h"

namespace {

// A node holds at most this many children: counts and indices are 16-bit.
constexpr std::size_t kMaxChildren = 65535;

// Adds a packet before its own descendants and leaves out the node of state itself. The cast
// relies on role, not on a runtime check.
void CollectPackets(const CNodeState& state, std::vector<CPacket*>& out) {
  for (const std::unique_ptr<CQorNode>& child : state.children) {
    CNodeState& childState = child->State();
    if (childState.role == ENodeRole::Packet) out.push_back(static_cast<CPacket*>(child.get()));
    CollectPackets(childState, out);
  }
}

}  // namespace

CNodeState::CNodeState(CNode& ownerNode) : owner(ownerNode) {}

CNodeState::~CNodeState() {
  // The ancestors are being destroyed as well (or do not exist): no packet list to mark.
  std::vector<std::unique_ptr<CQorNode>> doomed;
  // Detached first, so that children is already empty while the child destructors run; pop_back
  // then destroys the last child first.
  doomed.swap(children);
  while (!doomed.empty()) doomed.pop_back();
}

CConfigurationState* CNodeState::FindConfiguration() const {
  for (const CNode* node = &owner; node != nullptr; node = node->State().parent) {
    if (node->State().role == ENodeRole::Configuration) {
      return &static_cast<const CQorConfigurationBase*>(node)->ConfigurationState();
    }
  }
  return nullptr;
}

bool CNodeState::Adopt(CQorNode* child, uint16_t kind, uint16_t type, uint32_t childId) noexcept {
  // Owned from the first line, so every failing return destroys the child.
  std::unique_ptr<CQorNode> owned(child);
  try {
    // Room first, so that the push below cannot fail; grown by half at a time, not by one (a load of
    // 65535 children would copy the list 65535 times).
    if (children.size() == children.capacity()) children.reserve(children.size() + children.size() / 2 + 1);
  } catch (...) {
    return false;
  }
  CNodeState& childState = child->State();
  childState.parent = &owner;
  childState.nodeKind = kind;
  childState.typeCode = type;
  childState.id = childId;
  children.push_back(std::move(owned));
  MarkSubtreeChanged();
  return true;
}

CQorNode* CNodeState::CreateLinked(uint16_t kind, uint16_t type,
                                   CQorNode* (*create)(CNode& owner, uint16_t, uint16_t)) {
  try {
    if (children.size() >= kMaxChildren || QorInternal::NodeCreationRefused()) return nullptr;
    CConfigurationState* configuration = FindConfiguration();
    if (configuration != nullptr && !configuration->HasIdLeft()) {
      configuration->NoteIdRefused();
      return nullptr;
    }
    // Done before the factory runs, so a lack of memory here costs no built node. The + 1 lets an
    // empty list grow; a full list of 4 asks for 4 + 2 + 1 = 7.
    if (children.size() == children.capacity()) children.reserve(children.size() + children.size() / 2 + 1);
    CQorNode* child = create(owner, kind, type);
    if (child == nullptr) return nullptr;
    uint32_t childId = 0;
    // Taken only after the factory has delivered, so a refused kind or type uses up no identifier.
    if (configuration != nullptr) configuration->TakeId(childId);
    if (!Adopt(child, kind, type, childId)) return nullptr;
    QorInternal::NoteNodeCreated();
    return child;
  } catch (...) {
    // A factory that throws, or no memory for the list: no node.
    return nullptr;
  }
}

HRESULT CNodeState::ReadStoredChildren(const CStoredNode& stored, const char* key, const std::string* driver,
                                       CQorNode* (*create)(CNode& owner, uint16_t, uint16_t)) {
  const std::string_view entries = stored.RawField(key);
  const std::string arrayPointer = stored.PointerTo(key);
  std::size_t index = 0;
  HRESULT hr = S_OK;
  CJsonText::ForEachEntry(entries, [&](std::string_view entry) {
    // ForEachEntry goes on after a failure; this turns the remaining entries into no-ops and keeps
    // the first error.
    if (FAILED(hr)) return;
    // The index also counts entries skipped below, so the pointer names the real array position:
    // the third entry gets "/2" even when the second belongs to another driver.
    const CStoredNode element(entry, arrayPointer + "/" + std::to_string(index++));
    if (driver != nullptr && !IsOfDriver(element, *driver)) return;
    const auto kind = static_cast<uint16_t>(CStoredNode::Unsigned(*element.Field("kind")));
    const auto type = static_cast<uint16_t>(CStoredNode::Unsigned(*element.Field("type")));
    const auto elementId = static_cast<uint32_t>(CStoredNode::Unsigned(*element.Field("id")));
    if (children.size() >= kMaxChildren) {
      hr = QOR_E_FORMAT;
      return;
    }
    CQorNode* child = create(owner, kind, type);
    if (child == nullptr) {
      // For entries A, X, B with X refused, X records 1, and CNodeWriter::ForEachChild puts it
      // back between A and B.
      storedOnlyChildren.push_back(SStoredOnly{children.size(), std::string(entry)});
      return;
    }
    if (!Adopt(child, kind, type, elementId)) {
      hr = E_OUTOFMEMORY;
      return;
    }
    // Read only once linked, so that the child's subtree can already reach the configuration
    // through its parents.
    hr = child->ReadXml(element);
  });
  return hr;
}

bool CNodeState::IsOfDriver(const CStoredNode& element, const std::string& driver) {
  const std::optional<nlohmann::ordered_json> found = element.Field("driver");
  return found && found->is_string() && CConfigurationState::SameDriver(found->get_ref<const std::string&>(), driver);
}

std::vector<SRawField> CNodeState::RawFieldsOf(const CStoredNode& stored, const char* const* skip) {
  std::vector<SRawField> fields;
  std::unordered_map<std::string, std::size_t> placeOf;
  for (const auto& member : stored.Members()) {
    std::string key = CJsonText::DecodeKey(member.first);
    bool skipped = false;
    for (const char* const* name = skip; *name != nullptr && !skipped; ++name) skipped = key == *name;
    if (skipped) continue;
    // Fields a=1, b=2, a=3 give a=3, b=2. The map copies key, so it may be moved from below.
    const auto placed = placeOf.emplace(key, fields.size());
    if (placed.second) {
      fields.push_back(SRawField{std::move(key), std::string(member.second)});
    } else {
      fields[placed.first->second].value = std::string(member.second);
    }
  }
  return fields;
}

void CNodeState::ReleaseSpareFieldRoom() noexcept {
  // shrink_to_fit keeps the vector as it is when the smaller copy cannot be made.
  unknownFields.shrink_to_fit();
  unknownDataFormat.shrink_to_fit();
}

void CNodeState::Forget(std::vector<SRawField>& fields, const char* key) {
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    if (it->key == key) {
      fields.erase(it);
      return;
    }
  }
}

void CNodeState::DestroyChildren() noexcept {
  if (!children.empty()) MarkSubtreeChanged();
  std::vector<std::unique_ptr<CQorNode>> doomed;
  doomed.swap(children);
  while (!doomed.empty()) doomed.pop_back();
  storedOnlyChildren.clear();
}

void CNodeState::MarkSubtreeChanged() noexcept {
  // Climbs to the root without stopping at a stale node: an ancestor's rebuild does not clear the
  // flags below it, so a fresh list can sit above a stale one.
  for (CNode* node = &owner; node != nullptr; node = node->State().parent) node->State().m_packetsStale = true;
}

const std::vector<CPacket*>& CNodeState::Packets() const {
  if (m_packetsStale) {
    m_packets.clear();
    CollectPackets(*this, m_packets);
    // Cleared last: if collecting throws, the list stays stale and the next call rebuilds it.
    m_packetsStale = false;
  }
  return m_packets;
}
