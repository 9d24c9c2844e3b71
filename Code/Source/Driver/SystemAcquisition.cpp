// The acquisition of one demo system: its list of active packets, its timer and the timer's tick.
#include "Configuration/VarnexDemoSystem.h"
#include "Driver/AcquisitionControl.h"
#include "Packets/VarnexDemoPacket.h"

namespace {

void QOR_CDECL TimerCallback(void* context) { static_cast<CVarnexDemoSystem*>(context)->ProcessActivePackets(); }

// Delivers everything that is due at now. Each Process call moves the packet's due time on; a call
// whose due time is not later than the one before (a packet that cannot make progress: a failing
// read, a due time that wrapped) ends the packet's turn, so a tick always ends.
void CatchUp(CVarnexDemoPacket& packet, int64_t now) {
  int64_t due = packet.Process(now);
  while (due <= now) {
    const int64_t next = packet.Process(now);
    if (next <= due) return;
    due = next;
  }
}

}  // namespace

void CVarnexDemoSystem::StartAcquisition() {
  // The tick walks the list: a timer that still runs (StartAcquisition called twice) is stopped, and
  // its last tick ended, before the list changes. Idle, Stop returns at once.
  m_timer.Stop();
  m_activePackets.SetSize(0);
  const uint16_t count = GetPacketCount();
  if (count == 0) return;
  double highest = 0.0;
  for (uint16_t i = 0; i < count; ++i) {
    auto* packet = static_cast<CVarnexDemoPacket*>(GetPacket(i));
    // A packet that was never begun is due at -1 with a period of 1 tick: it would be processed one
    // tick at a time up to now, and the tick would not end in any useful time. One that the last
    // prepare did not reach would deliver from an earlier acquisition's due time.
    if (packet == nullptr || !packet->IsValidAndActive() || !packet->IsBegunByLastPrepare()) continue;
    const double rate = packet->GetSampleRate();
    if (rate > highest) highest = rate;
    m_activePackets.Add(packet);
  }
  if (!(highest > 0.0)) return;
  m_timer.Start(CAcquisitionControl::TimerIntervalFor(highest), this, &TimerCallback, ET_TIMER_PERIODIC_ABSOLUTE);
}

void CVarnexDemoSystem::StopAcquisition() { m_timer.Stop(); }

HRESULT CVarnexDemoSystem::ProcessActivePackets() {
  const int64_t now = GetTimeStamp();
  const uint16_t count = m_activePackets.GetSize();
  for (uint16_t i = 0; i < count; ++i) {
    CatchUp(*static_cast<CVarnexDemoPacket*>(m_activePackets.GetAt(i)), now);
  }
  return S_OK;
}
