// CQorConfigurationBase: the root of a configuration tree; its children are the systems.
#pragma once

#include "RtQorApi/QorNode.h"

class CConfigurationState;

class QORAPI CQorConfigurationBase : public CNode {
 public:
  CQorConfigurationBase();
  // A copy holds the same configuration-level state (the file and driver of the last load or save,
  // the message, the document kept for other drivers); nodes belong to exactly one tree, so the copy
  // starts without systems. Assignment likewise replaces that state and clears the systems.
  CQorConfigurationBase(const CQorConfigurationBase& other);
  CQorConfigurationBase& operator=(const CQorConfigurationBase& other);
  ~CQorConfigurationBase() override;

  HRESULT ReadPropertyList(const CStoredNode& stored) override;
  HRESULT ReadChildNodeList(const CStoredNode& stored) override;
  uint16_t GetChildNodeCount() const override;
  CNode* GetChildNode(uint16_t index) const override;

  // The factory of the systems; this base creates none.
  virtual CQorNode* CreateSystem(uint16_t nodeKind, uint16_t type);

  // Creates a system through CreateSystem and links it as the last system; returns exactly the object
  // that the factory made, or null when it made none.
  CQorNode* AddSystem(uint16_t nodeKind, uint16_t type);
  // Destroys every system (through their virtual destructors).
  void Clear();

  // The library's own record of the configuration. Not for use outside the library.
  CConfigurationState& ConfigurationState() const { return *m_pConfigurationState; }

 private:
  CConfigurationState* m_pConfigurationState;
};
