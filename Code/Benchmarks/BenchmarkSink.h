// The host side of the benchmarks: a DataCallback that keeps the time stamp and the first 8 value bytes
// of each record in a ring, as a real host would copy them into its buffers.
#pragma once

#include <cstdint>

#include "Driver/HostContract.h"

namespace BenchmarkSink {

int32_t QOR_CDECL OnData(uint32_t packetId, int32_t one, const int64_t* timeStamp, int32_t zero, const void* value);

// Records handed to OnData since the last Reset.
uint64_t Count();
void Reset();

}  // namespace BenchmarkSink
