// Module-wide state of the plug-in: one instance per loaded module.
#pragma once

#include <atomic>
#include <cstdint>

#include "Configuration/VarnexDemoConfiguration.h"
#include "Driver/HostContract.h"

// The configuration tree: every hardware step loads the file into it, the acquisition walks it.
// Constructed when the module is loaded, before the module's entry hands over its instance handle.
extern CVarnexDemoConfiguration g_configuration;

// The host's handle from InitDriver, passed back with every progress report; 0xFFFFFFFF before.
extern uint32_t g_driverHandle;

// The host's callbacks from SetCallbacks; null until registered. Atomic because the timer threads read
// DataCallback while the host may register anew.
extern std::atomic<DATA_CALLBACK> DataCallback;
extern std::atomic<PROGRESS_CALLBACK> ProgressCallback;

// The handle value before InitDriver.
constexpr uint32_t DRIVER_HANDLE_NONE = 0xFFFFFFFF;
