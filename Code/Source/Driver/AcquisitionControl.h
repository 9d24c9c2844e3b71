// The acquisition across all systems of a configuration: prepare, start, stop, and the host's value
// writes. Systems that are not valid and active take no part in any of it.
#pragma once

#include <cstdint>

#include "Driver/HostContract.h"

class CAcquisitionControl {
 public:
  // Begins every packet of every valid and active system (inactive packets too) with one start time
  // stamp; E_FAIL at the first packet that refuses, leaving the rest unbegun. Marks each packet that
  // it begins, and only those: the packets begun before a refusal keep their new start. E_FAIL, and
  // nothing changed, while a timer of any system runs: the ticks read the due times on their threads.
  static HRESULT Prepare(const CQorConfigurationBase& configuration);
  // Lists each valid and active system's active packets that the last prepare began and starts its
  // timer for them. Safe while the timers run (a second start): each system's timer is stopped
  // before its list is refilled. E_FAIL, and no timer started, when no prepare came since the last
  // stop: what the packets hold then is the due time of the stopped acquisition, and a start would
  // deliver every sample of the pause at once.
  static HRESULT Start(const CQorConfigurationBase& configuration);
  // Stops the timers of the valid and active systems; returns when none of them ticks any more.
  // Clears the mark of every packet of every system, so that only a new prepare begins them again.
  static void Stop(const CQorConfigurationBase& configuration);
  // Writes up to 8 bytes, zero-extended, to the first packet with the identifier among the packets of
  // the valid and active systems; the packet's SetValue decides whether it takes them. E_FAIL for a
  // longer value, a null value with a length, or an identifier that no such packet has.
  static HRESULT SetPacketValue(const CQorConfigurationBase& configuration, uint32_t packetId, uint16_t length,
                                const void* data);

  // The timer interval in whole milliseconds for the fastest packet rate of a system: the period of
  // the rate (at most 1000 per second counts) rounded half up, at least 1 ms.
  static uint32_t TimerIntervalFor(double highestRate);

  // The largest value a host may write, in bytes.
  static constexpr uint16_t kMaxValueLength = 8;
};
