#include "ContractFloor.h"

#include <atomic>
#include <cstring>

#include "BenchmarkSink.h"

namespace {

// The host's callback as the contract holds it: an atomic pointer, read once per record.
std::atomic<DATA_CALLBACK> g_floorCallback{&BenchmarkSink::OnData};

}  // namespace

CFloorPacket::~CFloorPacket() = default;

int64_t CFloorPacket::Process(int64_t now) {
  if (m_nextTimeStamp > now) return m_nextTimeStamp;
  Calculate();
  std::memcpy(&m_sample, &m_value, sizeof m_sample);
  const DATA_CALLBACK callback = g_floorCallback.load(std::memory_order_acquire);
  if (callback != nullptr) callback(1, 1, &m_nextTimeStamp, 0, &m_sample);
  m_nextTimeStamp += m_period;
  return m_nextTimeStamp;
}

void FloorTick(CFloorPacket& packet, int64_t now) {
  // The plug-in's catch-up: a call that makes no progress ends the packet's turn.
  int64_t due = packet.Process(now);
  while (due <= now) {
    const int64_t next = packet.Process(now);
    if (next <= due) return;
    due = next;
  }
}
