// What the plug-in uses of its host: the host library, the callbacks the host registers, and the
// answers the host may give.
#pragma once

#include <cstdint>

#include "Platform/WinApi.h"
#include "RtQorApi/RtQorApi.h"

#ifdef VARNEXDEMO_BUILDING
#  define VARNEXDEMO_API PLATFORM_EXPORT
#else
#  define VARNEXDEMO_API PLATFORM_IMPORT
#endif

// Receives one sample: the packet's identifier, 1, the sample's time stamp in host ticks, 0, and the
// sample's bytes. Both pointers point into the packet; the host copies what it keeps during the call.
// The result is not looked at.
typedef int32_t(QOR_CDECL* DATA_CALLBACK)(uint32_t packetId, int32_t one, const int64_t* timeStamp, int32_t zero,
                                          const void* value);

// Receives a progress text during a hardware step; the answer PROGRESS_ANSWER_STOP asks the plug-in
// to stop.
typedef int32_t(QOR_CDECL* PROGRESS_CALLBACK)(uint32_t driverHandle, const WCHAR* text);

constexpr int32_t PROGRESS_ANSWER_STOP = 0x6001000A;
