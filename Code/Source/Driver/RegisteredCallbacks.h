// The host's callbacks from SetCallbacks, kept apart from the module state so that the channel classes
// reach them without the configuration. Written on the host's calling thread, read on the timer threads.
#pragma once

#include <atomic>

#include "Driver/HostContract.h"

// Null until registered. Atomic because the timer threads read DataCallback while the host may register
// anew.
extern std::atomic<DATA_CALLBACK> DataCallback;
extern std::atomic<PROGRESS_CALLBACK> ProgressCallback;
