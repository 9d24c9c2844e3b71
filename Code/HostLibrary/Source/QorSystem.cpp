#include "RtQorApi/QorSystem.h"

#include "NodeState.h"

CQorSystem::CQorSystem() = default;

CQorSystem::~CQorSystem() = default;

HRESULT CQorSystem::ReadPropertyList(const CStoredNode& stored) {
  const HRESULT hr = CQorNode::ReadPropertyList(stored);
  // The driver is the configuration's: saving writes the driver of the load.
  if (SUCCEEDED(hr)) CNodeState::Forget(State().unknownFields, "driver");
  return hr;
}

BOOL CQorSystem::IsInQor() const { return TRUE; }
