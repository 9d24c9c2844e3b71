/*
 * Default construction and destruction, plus an IsInQor that answers TRUE.
 */
#include "RtQorApi/QorModule.h"

CQorModule::CQorModule() = default;

CQorModule::~CQorModule() = default;

BOOL CQorModule::IsInQor() const { return TRUE; }
