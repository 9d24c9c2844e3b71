// The callbacks a host registers with SetCallbacks, and the answers it may give: the same declaration
// for the plug-in that calls them and for a host that implements them.
#pragma once

#include <cstdint>

#include "Platform/WinApi.h"

// Receives one sample: the packet's identifier, 1, the sample's time stamp in host ticks, 0, and the
// sample's bytes. Both pointers point into the packet; the host copies what it keeps during the call.
// The result is not looked at.
typedef int32_t(QOR_CDECL* DATA_CALLBACK)(uint32_t packetId, int32_t one, const int64_t* timeStamp, int32_t zero,
                                          const void* value);

// Receives a progress text during a hardware step; the answer PROGRESS_ANSWER_STOP asks the plug-in
// to stop.
typedef int32_t(QOR_CDECL* PROGRESS_CALLBACK)(uint32_t driverHandle, const WCHAR* text);

constexpr int32_t PROGRESS_ANSWER_STOP = 0x6001000A;
