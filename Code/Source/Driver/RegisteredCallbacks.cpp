#include "Driver/RegisteredCallbacks.h"

// Constant-initialised: null before any constructor of the module runs.
std::atomic<DATA_CALLBACK> DataCallback{nullptr};
std::atomic<PROGRESS_CALLBACK> ProgressCallback{nullptr};
