/*
 * Implements the base behaviour of a tree node, whose data sits in a CNodeState that the node owns
 * for its whole life. ReadXml drives a load: it records the element's text, reads the properties,
 * then the child list, and stops at the first failure. The getters and setters work straight on
 * that state, while IsValidAndActive also climbs the parent links. ReleaseXml drops the recorded
 * text once a load no longer needs it.
 */
#include "RtQorApi/Node.h"

#include <new>

#include "NodeState.h"
#include "StoredNode.h"

// Constructors may throw std::bad_alloc: a factory that cannot build its node gives null.
CNode::CNode() : m_pState(new CNodeState(*this)) {}

// The state owns the child nodes, so deleting it destroys the subtree below this node as well.
CNode::~CNode() { delete m_pState; }

HRESULT CNode::ReadXml(const CStoredNode& stored) {
  m_pState->storedElement = stored.Text();
  HRESULT hr = ReadPropertyList(stored);
  if (SUCCEEDED(hr)) {
    // Done before the children are read, so that spare room does not pile up at each level while
    // the subtree is loaded.
    m_pState->ReleaseSpareFieldRoom();
    hr = ReadChildNodeList(stored);
  }
  return hr;
}

HRESULT CNode::ReadPropertyList(const CStoredNode& stored) {
  try {
    if (!stored.IsObject()) return QOR_E_FORMAT;
    CNodeState& s = *m_pState;
    // Everything starts as unknown; each class takes out what it reads. The codes and the identifier
    // were given when the node was linked; the children are read by ReadChildNodeList.
    static const char* const kLinked[] = {"children", "kind", "type", "id", nullptr};
    s.unknownFields = CNodeState::RawFieldsOf(stored, kLinked);
    // An absent field leaves the state's value as it is. A field of the wrong type ends the read
    // with QOR_E_FORMAT, and values taken before it stay set.
    if (const auto name = stored.Field("name")) {
      if (!name->is_string()) return QOR_E_FORMAT;
      s.name = CTextCodec::FromUtf8(name->get_ref<const std::string&>());
      CNodeState::Forget(s.unknownFields, "name");
    }
    if (const auto active = stored.Field("active")) {
      if (!active->is_boolean()) return QOR_E_FORMAT;
      s.active = active->get<bool>();
      CNodeState::Forget(s.unknownFields, "active");
    }
    if (const auto valid = stored.Field("valid")) {
      if (!valid->is_boolean()) return QOR_E_FORMAT;
      s.valid = valid->get<bool>();
      CNodeState::Forget(s.unknownFields, "valid");
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CNode::ReadChildNodeList(const CStoredNode& /*stored*/) { return S_OK; }

uint16_t CNode::GetType() const { return ET_NODE_KIND_NODE; }
BOOL CNode::IsQorNode() const { return FALSE; }
BOOL CNode::IsChannel() const { return FALSE; }
HRESULT CNode::Init() { return S_OK; }
HRESULT CNode::InitLinks() { return S_OK; }
HRESULT CNode::InitForAcquisition() { return S_OK; }
HRESULT CNode::ExitFromAcquisition() { return S_OK; }
uint16_t CNode::GetChildNodeCount() const { return 0; }
CNode* CNode::GetChildNode(uint16_t /*index*/) const { return nullptr; }

void CNode::ReleaseXml() {
  // The view does not own its text, so it must not outlive the loaded document.
  m_pState->storedElement = std::string_view();
  for (const std::unique_ptr<CQorNode>& child : m_pState->children) child->ReleaseXml();
}

uint32_t CNode::GetId() const { return m_pState->id; }

BOOL CNode::IsValidAndActive() const {
  if (!m_pState->valid || !m_pState->active) return FALSE;
  // An inactive system makes a packet below it give FALSE even when the packet's own flags are
  // true. The climb stops at the configuration, whose flags count only when it is asked itself.
  for (const CNode* node = m_pState->parent; node != nullptr; node = node->State().parent) {
    const CNodeState& s = node->State();
    if (s.role == ENodeRole::Configuration) break;
    if (!s.valid || !s.active) return FALSE;
  }
  return TRUE;
}

HRESULT CNode::SetName(const WCHAR* name) {
  if (name == nullptr) return E_INVALIDARG;
  try {
    m_pState->name = name;
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

// The pointer goes into the stored string: it holds only until the name is next changed or the
// node is destroyed.
const WCHAR* CNode::GetName() const { return m_pState->name.c_str(); }

uint32_t CNode::GetNameLength() const { return static_cast<uint32_t>(m_pState->name.size()); }

HRESULT CNode::SetActive(BOOL active) {
  m_pState->active = active != FALSE;
  return S_OK;
}

BOOL CNode::IsActive() const { return m_pState->active ? TRUE : FALSE; }

HRESULT CNode::SetValid(BOOL valid) {
  m_pState->valid = valid != FALSE;
  return S_OK;
}

BOOL CNode::IsValid() const { return m_pState->valid ? TRUE : FALSE; }
CNode* CNode::GetParent() const { return m_pState->parent; }
uint16_t CNode::GetNodeKind() const { return m_pState->nodeKind; }
uint16_t CNode::GetTypeCode() const { return m_pState->typeCode; }
