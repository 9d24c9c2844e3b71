#include "Driver/DriverState.h"

#include "Platform/ModuleResources.h"

CVarnexDemoConfiguration g_configuration;
uint32_t g_driverHandle = kDriverHandleNone;
bool g_preparedSinceStop = false;

namespace {

// Lets the host library read this module's string table.
void AttachModule(HINSTANCE instance) { CResourceTool::m_hResource = instance; }

}  // namespace

// After g_configuration: objects of one source file are constructed in the order of their definitions.
PLATFORM_DEFINE_MODULE_ENTRY(AttachModule)
