// CModule: a module of a system, holding packets.
#pragma once

#include "RtQorApi/QorNode.h"

class QORAPI CModule : public CQorNode {
 public:
  CModule();
  ~CModule() override;

  uint16_t GetType() const override;  // ET_NODE_KIND_MODULE
  const WCHAR* GetClassNameW() const override;
};
