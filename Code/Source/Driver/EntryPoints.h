// The module's exported entry points: plain, undecorated names, the stdcall convention, a 32-bit
// result each. Arguments the plug-in does not use are declared all the same, one 32-bit word each.
#pragma once

#include <cstdint>

#include "Driver/HostContract.h"

#define VARNEXDEMO_ENTRY extern "C" PLATFORM_ENTRY_EXPORT HRESULT QOR_STDCALL

VARNEXDEMO_ENTRY InitDriver(uint32_t hostHandle, const WCHAR* hostName, uint32_t reserved);
VARNEXDEMO_ENTRY ExitDriver(uint32_t reserved);
VARNEXDEMO_ENTRY SetCallbacks(DATA_CALLBACK dataCallback, uint32_t reserved1, PROGRESS_CALLBACK progressCallback,
                              uint32_t reserved2);
VARNEXDEMO_ENTRY DetectHardware(const WCHAR* path, uint32_t reserved);
VARNEXDEMO_ENTRY InitHardware(const WCHAR* path, uint32_t reserved);
VARNEXDEMO_ENTRY ResetHardware(const WCHAR* path, uint32_t reserved);
VARNEXDEMO_ENTRY SyncHardware(const WCHAR* path, uint32_t reserved);
VARNEXDEMO_ENTRY PrepareAcquisition(uint32_t reserved);
VARNEXDEMO_ENTRY StartAcquisition(uint32_t reserved);
VARNEXDEMO_ENTRY StopAcquisition(uint32_t reserved);
VARNEXDEMO_ENTRY FinishAcquisition(uint32_t reserved);
VARNEXDEMO_ENTRY GetPacketValue(uint32_t reserved1, uint32_t reserved2, uint32_t reserved3, uint32_t reserved4);
VARNEXDEMO_ENTRY SetPacketValue(uint32_t packetId, uint32_t reserved1, uint32_t reserved2, uint16_t length,
                                const void* data);
VARNEXDEMO_ENTRY ExecuteCommand(uint32_t reserved1, uint32_t reserved2, uint32_t reserved3, uint32_t reserved4);

// The entry points as a host holds them after looking them up by name.
typedef HRESULT(QOR_STDCALL* INIT_DRIVER)(uint32_t, const WCHAR*, uint32_t);
typedef HRESULT(QOR_STDCALL* ONE_ARGUMENT_ENTRY)(uint32_t);
typedef HRESULT(QOR_STDCALL* SET_CALLBACKS)(DATA_CALLBACK, uint32_t, PROGRESS_CALLBACK, uint32_t);
typedef HRESULT(QOR_STDCALL* HARDWARE_STEP)(const WCHAR*, uint32_t);
typedef HRESULT(QOR_STDCALL* FOUR_ARGUMENT_ENTRY)(uint32_t, uint32_t, uint32_t, uint32_t);
typedef HRESULT(QOR_STDCALL* SET_PACKET_VALUE)(uint32_t, uint32_t, uint32_t, uint16_t, const void*);
