#include "Driver/AcquisitionControl.h"

#include <cstring>

#include "Configuration/VarnexDemoSystem.h"
#include "Driver/DriverState.h"
#include "Packets/VarnexDemoPacket.h"

namespace {

// Every system under a plug-in configuration was made by the plug-in's own factory.
CVarnexDemoSystem* SystemAt(const CQorConfigurationBase& configuration, uint16_t index) {
  return static_cast<CVarnexDemoSystem*>(configuration.GetChildNode(index));
}

template <class Action>
void ForEachTakingPart(const CQorConfigurationBase& configuration, Action action) {
  const uint16_t count = configuration.GetChildNodeCount();
  for (uint16_t i = 0; i < count; ++i) {
    CVarnexDemoSystem* system = SystemAt(configuration, i);
    if (system != nullptr && system->IsValidAndActive()) action(*system);
  }
}

// Calls action(packet) for every packet of every system, taking part or not.
template <class Action>
void ForEveryPacket(const CQorConfigurationBase& configuration, Action action) {
  const uint16_t count = configuration.GetChildNodeCount();
  for (uint16_t i = 0; i < count; ++i) {
    const CVarnexDemoSystem* system = SystemAt(configuration, i);
    if (system == nullptr) continue;
    const uint16_t packets = system->GetPacketCount();
    for (uint16_t p = 0; p < packets; ++p) {
      auto* packet = static_cast<CVarnexDemoPacket*>(system->GetPacket(p));
      if (packet != nullptr) action(*packet);
    }
  }
}

// Whether the timer of any system runs, taking part or not: one made inactive while it ran ticks on
// until a stop that finds it active.
bool AnyTimerRuns(const CQorConfigurationBase& configuration) {
  const uint16_t count = configuration.GetChildNodeCount();
  for (uint16_t i = 0; i < count; ++i) {
    const CVarnexDemoSystem* system = SystemAt(configuration, i);
    if (system != nullptr && system->GetTimer().IsRunning()) return true;
  }
  return false;
}

void ClearMarks(const CQorConfigurationBase& configuration) {
  ForEveryPacket(configuration, [](CVarnexDemoPacket& packet) { packet.SetBegunByLastPrepare(false); });
}

// Calls visit(packet) for the packets of the systems taking part, system by system and in each in
// order, until visit returns true; returns whether one did.
template <class Visit>
bool AnyPacketTakingPart(const CQorConfigurationBase& configuration, Visit visit) {
  const uint16_t count = configuration.GetChildNodeCount();
  for (uint16_t i = 0; i < count; ++i) {
    const CVarnexDemoSystem* system = SystemAt(configuration, i);
    if (system == nullptr || !system->IsValidAndActive()) continue;
    const uint16_t packets = system->GetPacketCount();
    for (uint16_t p = 0; p < packets; ++p) {
      auto* packet = static_cast<CVarnexDemoPacket*>(system->GetPacket(p));
      if (packet != nullptr && visit(*packet)) return true;
    }
  }
  return false;
}

// The bytes as the packet receives them: the host's bytes first, then zeros, byte 0 lowest.
uint64_t ZeroExtended(uint16_t length, const void* data) {
  unsigned char bytes[CAcquisitionControl::kMaxValueLength] = {};
  if (length > 0) std::memcpy(bytes, data, length);
  uint64_t value = 0;
  for (int i = CAcquisitionControl::kMaxValueLength - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

HRESULT CAcquisitionControl::Prepare(const CQorConfigurationBase& configuration) {
  if (AnyTimerRuns(configuration)) return E_FAIL;
  // Every mark cleared first, in the systems that take no part too (one may take part by the start),
  // so that a start lists what this prepare began and nothing that an earlier one did.
  ClearMarks(configuration);
  g_preparedSinceStop = true;
  const int64_t start = CQorNode::GetTimeStamp();
  const bool refused = AnyPacketTakingPart(configuration, [start](CVarnexDemoPacket& packet) {
    if (FAILED(packet.BeginAcquisition(start))) return true;
    packet.SetBegunByLastPrepare(true);
    return false;
  });
  return refused ? E_FAIL : S_OK;
}

HRESULT CAcquisitionControl::Start(const CQorConfigurationBase& configuration) {
  if (!g_preparedSinceStop) return E_FAIL;
  ForEachTakingPart(configuration, [](CVarnexDemoSystem& system) { system.StartAcquisition(); });
  return S_OK;
}

void CAcquisitionControl::Stop(const CQorConfigurationBase& configuration) {
  ForEachTakingPart(configuration, [](CVarnexDemoSystem& system) { system.StopAcquisition(); });
  // After the timers: a tick reads no mark, but the start that follows must find none.
  ClearMarks(configuration);
  g_preparedSinceStop = false;
}

HRESULT CAcquisitionControl::SetPacketValue(const CQorConfigurationBase& configuration, uint32_t packetId,
                                            uint16_t length, const void* data) {
  if (length > kMaxValueLength || (length > 0 && data == nullptr)) return E_FAIL;
  const uint64_t value = ZeroExtended(length, data);
  HRESULT result = E_FAIL;  // no packet with the identifier
  AnyPacketTakingPart(configuration, [&](CVarnexDemoPacket& packet) {
    if (packet.GetId() != packetId) return false;
    result = packet.SetValue(value);
    return true;
  });
  return result;
}

uint32_t CAcquisitionControl::TimerIntervalFor(double highestRate) {
  constexpr double kHighestTimedRate = 1000.0;  // samples per second; also milliseconds per second
  constexpr double kLongestInterval = QOR_TIMER_MAX_INTERVAL_MS;
  const double rate = highestRate > kHighestTimedRate ? kHighestTimedRate : highestRate;
  const double interval = kHighestTimedRate / rate + 0.5;
  // A rate so low that its period is longer than the longest timer interval (about 24.8 days) ticks at
  // that interval, rather than at an undefined one or none.
  return interval >= kLongestInterval ? QOR_TIMER_MAX_INTERVAL_MS : static_cast<uint32_t>(interval);
}
