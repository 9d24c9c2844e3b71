#include "RtQorApi/DataTool.h"

// The conversions need no preparation; Init exists for the host's order of calls.
HRESULT CDataTool::Init() { return S_OK; }
