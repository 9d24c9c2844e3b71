/*
 * Gives its node state the module role and reports the matching type and class name.
 */
#include "RtQorApi/Module.h"

#include "NodeState.h"

CModule::CModule() { State().role = ENodeRole::Module; }

CModule::~CModule() = default;

uint16_t CModule::GetType() const { return ET_NODE_KIND_MODULE; }
const WCHAR* CModule::GetClassNameW() const { return QOR_TEXT("CModule"); }
