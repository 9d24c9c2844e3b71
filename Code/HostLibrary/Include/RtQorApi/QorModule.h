/*
 * A module with its own IsInQor answer; its kind stays CModule's.
 */
#pragma once

#include "RtQorApi/Module.h"

class QORAPI CQorModule : public CModule {
 public:
  CQorModule();
  ~CQorModule() override;

  BOOL IsInQor() const override;
};
