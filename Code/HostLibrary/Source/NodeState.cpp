#include "NodeState.h"

#include <new>
#include <utility>

#include "ConfigurationState.h"
#include "RtQorApi/Packet.h"
#include "RtQorApi/QorConfigurationBase.h"
#include "StoredNode.h"
#include "TestSeams.h"

namespace {

// A node holds at most this many children: counts and indices are 16-bit.
constexpr std::size_t kMaxChildren = 65535;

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
  std::unique_ptr<CQorNode> owned(child);
  try {
    children.reserve(children.size() + 1);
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
    children.reserve(children.size() + 1);
    CQorNode* child = create(owner, kind, type);
    if (child == nullptr) return nullptr;
    uint32_t childId = 0;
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
  const nlohmann::ordered_json* entries = stored.Field(key);
  if (entries == nullptr || !entries->is_array()) return S_OK;
  const std::string arrayPointer = stored.PointerTo(key);
  for (std::size_t index = 0; index < entries->size(); ++index) {
    const nlohmann::ordered_json& element = (*entries)[index];
    if (driver != nullptr) {
      const auto it = element.find("driver");
      if (it == element.end() || !it->is_string() ||
          !CConfigurationState::SameDriver(it->get_ref<const std::string&>(), *driver)) {
        continue;
      }
    }
    const auto kind = static_cast<uint16_t>(CStoredNode::Unsigned(element.at("kind")));
    const auto type = static_cast<uint16_t>(CStoredNode::Unsigned(element.at("type")));
    const auto elementId = static_cast<uint32_t>(CStoredNode::Unsigned(element.at("id")));
    if (children.size() >= kMaxChildren) return QOR_E_FORMAT;
    CQorNode* child = create(owner, kind, type);
    if (child == nullptr) {
      storedOnlyChildren.push_back(SStoredOnly{children.size(), element});
      continue;
    }
    if (!Adopt(child, kind, type, elementId)) return E_OUTOFMEMORY;
    const CStoredNode childStored(element, arrayPointer + "/" + std::to_string(index));
    const HRESULT hr = child->ReadXml(childStored);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

void CNodeState::DestroyChildren() noexcept {
  if (!children.empty()) MarkSubtreeChanged();
  std::vector<std::unique_ptr<CQorNode>> doomed;
  doomed.swap(children);
  while (!doomed.empty()) doomed.pop_back();
  storedOnlyChildren.clear();
}

void CNodeState::MarkSubtreeChanged() noexcept {
  for (CNode* node = &owner; node != nullptr; node = node->State().parent) node->State().m_packetsStale = true;
}

const std::vector<CPacket*>& CNodeState::Packets() const {
  if (m_packetsStale) {
    m_packets.clear();
    CollectPackets(*this, m_packets);
    m_packetsStale = false;
  }
  return m_packets;
}
