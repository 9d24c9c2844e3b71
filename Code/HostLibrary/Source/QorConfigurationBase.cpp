#include "RtQorApi/QorConfigurationBase.h"

#include <utility>

#include "ConfigurationState.h"
#include "NodeState.h"

namespace {

CQorNode* CreateSystemOf(CNode& configuration, uint16_t nodeKind, uint16_t type) {
  return static_cast<CQorConfigurationBase&>(configuration).CreateSystem(nodeKind, type);
}

}  // namespace

CQorConfigurationBase::CQorConfigurationBase() : m_pConfigurationState(new CConfigurationState()) {
  State().role = ENodeRole::Configuration;
}

CQorConfigurationBase::CQorConfigurationBase(const CQorConfigurationBase& other)
    : CNode(), m_pConfigurationState(new CConfigurationState(*other.m_pConfigurationState)) {
  State().role = ENodeRole::Configuration;
}

// Assignment cannot report: when the copy of the state cannot be made, the object stays as it was.
CQorConfigurationBase& CQorConfigurationBase::operator=(const CQorConfigurationBase& other) {
  if (this == &other) return *this;
  try {
    CConfigurationState copy(*other.m_pConfigurationState);
    Clear();
    *m_pConfigurationState = std::move(copy);
  } catch (...) {
  }
  return *this;
}

CQorConfigurationBase::~CQorConfigurationBase() {
  // The systems go while the configuration is still whole.
  Clear();
  delete m_pConfigurationState;
}

// The configuration's own fields (format, version, unknown ones) stay in the kept document.
HRESULT CQorConfigurationBase::ReadPropertyList(const CStoredNode& /*stored*/) { return S_OK; }

HRESULT CQorConfigurationBase::ReadChildNodeList(const CStoredNode& stored) {
  try {
    const std::string driver = CTextCodec::ToUtf8(m_pConfigurationState->driverId);
    State().storedOnlyChildren.clear();
    return State().ReadStoredChildren(stored, "systems", &driver, &CreateSystemOf);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

uint16_t CQorConfigurationBase::GetChildNodeCount() const { return static_cast<uint16_t>(State().children.size()); }

CNode* CQorConfigurationBase::GetChildNode(uint16_t index) const {
  const auto& children = State().children;
  return index < children.size() ? children[index].get() : nullptr;
}

CQorNode* CQorConfigurationBase::CreateSystem(uint16_t /*nodeKind*/, uint16_t /*type*/) { return nullptr; }

CQorNode* CQorConfigurationBase::AddSystem(uint16_t nodeKind, uint16_t type) {
  return State().CreateLinked(nodeKind, type, &CreateSystemOf);
}

void CQorConfigurationBase::Clear() { State().DestroyChildren(); }
