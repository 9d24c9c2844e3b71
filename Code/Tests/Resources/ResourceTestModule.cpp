// A module with nothing but a string table (ResourceTestModule.rc) and a way to ask for its handle.
#include "Platform/ModuleResources.h"

extern "C" PLATFORM_EXPORT HINSTANCE ResourceTestModuleHandle() { return PlatformThisModule(); }
