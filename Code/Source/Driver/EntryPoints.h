// The module's exported entry points, as the plug-in defines them; their types and names as a host
// holds them are VarnexDemo/EntryPointTable.h, against which EntryPoints.cpp checks these.
#pragma once

#include <cstdint>

#include "Driver/HostContract.h"
#include "VarnexDemo/EntryPointTable.h"

// extern "C" keeps the exported names unmangled, and the definitions use the same macro, so
// linkage and calling convention match.
#define VARNEXDEMO_ENTRY extern "C" PLATFORM_ENTRY_EXPORT HRESULT QOR_STDCALL

// The handle is stored before the host library is initialised, so it stays set even when this
// returns E_FAIL.
VARNEXDEMO_ENTRY InitDriver(uint32_t hostHandle, const WCHAR* hostName, uint32_t reserved);
VARNEXDEMO_ENTRY ExitDriver(uint32_t reserved);
// The two pointers are stored one after the other, not as a pair; a null progress callback turns
// reports off.
VARNEXDEMO_ENTRY SetCallbacks(DATA_CALLBACK dataCallback, uint32_t reserved1, PROGRESS_CALLBACK progressCallback,
                              uint32_t reserved2);
VARNEXDEMO_ENTRY DetectHardware(const WCHAR* path, uint32_t reserved);
VARNEXDEMO_ENTRY InitHardware(const WCHAR* path, uint32_t reserved);
VARNEXDEMO_ENTRY ResetHardware(const WCHAR* path, uint32_t reserved);
VARNEXDEMO_ENTRY SyncHardware(const WCHAR* path, uint32_t reserved);
VARNEXDEMO_ENTRY PrepareAcquisition(uint32_t reserved);
// Returns S_OK even when the start fails or throws, so the result tells the host nothing;
// StopAcquisition does the same.
VARNEXDEMO_ENTRY StartAcquisition(uint32_t reserved);
VARNEXDEMO_ENTRY StopAcquisition(uint32_t reserved);
VARNEXDEMO_ENTRY FinishAcquisition(uint32_t reserved);
// Reads nothing and returns E_FAIL for any arguments, as does ExecuteCommand.
VARNEXDEMO_ENTRY GetPacketValue(uint32_t reserved1, uint32_t reserved2, uint32_t reserved3, uint32_t reserved4);
VARNEXDEMO_ENTRY SetPacketValue(uint32_t packetId, uint32_t reserved1, uint32_t reserved2, uint16_t length,
                                const void* data);
VARNEXDEMO_ENTRY ExecuteCommand(uint32_t reserved1, uint32_t reserved2, uint32_t reserved3, uint32_t reserved4);

