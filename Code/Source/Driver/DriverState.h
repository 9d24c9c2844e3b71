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

// Whether a PrepareAcquisition has run since the last StopAcquisition (or since the module was
// loaded): a start without one starts nothing. Read and written on the host's calling thread only.
extern bool g_preparedSinceStop;

// The handle value before InitDriver.
constexpr uint32_t kDriverHandleNone = 0xFFFFFFFF;
