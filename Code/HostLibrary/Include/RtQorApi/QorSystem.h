/*
 * A system with its own IsInQor answer, whose ReadPropertyList overrides CQorNode's.
 */
#pragma once

#include "RtQorApi/System.h"

class QORAPI CQorSystem : public CSystem {
 public:
  CQorSystem();
  ~CQorSystem() override;

  HRESULT ReadPropertyList(const CStoredNode& stored) override;
  BOOL IsInQor() const override;
};
