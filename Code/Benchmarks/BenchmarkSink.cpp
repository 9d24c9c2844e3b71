#include "BenchmarkSink.h"

#include <cstring>

namespace {

struct SinkEntry {
  int64_t timeStamp;
  uint8_t value[8];
};

// A power of two, so the index wraps with a mask; large enough to leave the cache like a host buffer.
constexpr uint32_t kRingEntries = 1u << 16;
SinkEntry g_ring[kRingEntries];
uint64_t g_count = 0;

}  // namespace

namespace BenchmarkSink {

int32_t QOR_CDECL OnData(uint32_t, int32_t, const int64_t* timeStamp, int32_t, const void* value) {
  SinkEntry& entry = g_ring[g_count++ & (kRingEntries - 1)];
  entry.timeStamp = *timeStamp;
  std::memcpy(entry.value, value, sizeof entry.value);
  return 0;
}

uint64_t Count() { return g_count; }
void Reset() { g_count = 0; }

}  // namespace BenchmarkSink
