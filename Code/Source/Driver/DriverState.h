// Module-wide state of the plug-in: one instance per loaded module.
#pragma once

#include <cstdint>

#include "Configuration/VarnexDemoConfiguration.h"
#include "Driver/HostContract.h"
#include "Driver/RegisteredCallbacks.h"

// The configuration tree: every hardware step loads the file into it, the acquisition walks it.
// Constructed when the module is loaded, before the module's entry hands over its instance handle.
extern CVarnexDemoConfiguration g_configuration;

// The host's handle from InitDriver, passed back with every progress report; 0xFFFFFFFF before.
extern uint32_t g_driverHandle;

// The handle value before InitDriver.
constexpr uint32_t kDriverHandleNone = 0xFFFFFFFF;
