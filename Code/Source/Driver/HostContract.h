// What the plug-in uses of its host: the host library, and the callbacks the host registers with the
// answers it may give (VarnexDemo/HostCallbacks.h, shared with hosts).
#pragma once

#include <cstdint>

#include "Platform/WinApi.h"
#include "RtQorApi/RtQorApi.h"
#include "VarnexDemo/HostCallbacks.h"

#ifdef VARNEXDEMO_BUILDING
#  define VARNEXDEMO_API PLATFORM_EXPORT
#else
#  define VARNEXDEMO_API PLATFORM_IMPORT
#endif
