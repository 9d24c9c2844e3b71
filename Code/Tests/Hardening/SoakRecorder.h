// The soak program's host side: what it keeps of each channel while the acquisition runs, checked
// sample by sample on the timer threads without allocating there.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Driver/HostContract.h"

struct SoakChannel {
  uint32_t id = 0;
  std::string name;
  // Samples per second as configured; a traffic channel falls due at a tenth of it.
  double rate = 0.0;
  int64_t period = 0;
  // A traffic channel sends its first periodic frame at the period's due time and everything else one
  // tick later: only the first counts as the period's sample.
  bool traffic = false;
  // Written by the host: every sample must be 8 equal, non-zero bytes.
  bool output = false;

  // Written by the channel's timer thread only, read after the acquisition has stopped.
  uint64_t count = 0;
  uint64_t gaps = 0;
  uint64_t mixedValues = 0;
  int64_t expectedNext = 0;
  int64_t last = 0;
  // Set once the channel has delivered a sample due after the end of the soak.
  std::atomic<bool> pastEnd{false};
};

class CSoakRecorder {
 public:
  static CSoakRecorder& Instance();

  // The channels to follow and the soak's time span in host ticks: samples due from start to end
  // count, later ones only mark their channel as past the end.
  void Begin(std::vector<std::unique_ptr<SoakChannel>> channels, int64_t start, int64_t end);
  static int32_t QOR_CDECL OnData(uint32_t packetId, int32_t one, const int64_t* timeStamp, int32_t zero,
                                  const void* value);

  bool AllPastEnd() const;
  // Records of packets that are not followed.
  uint64_t Strays() const { return m_strays.load(); }
  const std::vector<std::unique_ptr<SoakChannel>>& Channels() const { return m_channels; }

 private:
  SoakChannel* Find(uint32_t id) const;
  void Take(SoakChannel& channel, int64_t timeStamp, const void* value) const;

  // Sorted by id.
  std::vector<std::unique_ptr<SoakChannel>> m_channels;
  int64_t m_start = 0;
  int64_t m_end = 0;
  std::atomic<uint64_t> m_strays{0};
};
