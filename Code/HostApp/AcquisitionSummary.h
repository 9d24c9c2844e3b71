// CAcquisitionSummary: what each channel delivered during an acquisition, printed at its end.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

#include "ChannelCatalog.h"
#include "TextTable.h"
#include "SampleQueue.h"
#include "TrafficRecordDecoder.h"

class CAcquisitionSummary {
 public:
  struct SChannelTotals {
    uint64_t samples = 0;  // queued and written; samples that could not be queued are counted apart
    int64_t first = 0;     // host ticks
    int64_t last = 0;
    bool hasRange = false;  // number channels: minimum and maximum hold a value (NaN is left out)
    double minimum = 0.0;
    double maximum = 0.0;
    std::array<uint64_t, kRecordKindCount> kinds{};  // traffic channels
  };

  explicit CAcquisitionSummary(const CChannelCatalog& catalog);

  // The writer thread, for every sample it took from the queue.
  void Add(std::size_t channelIndex, const SSample& sample);
  const SChannelTotals& TotalsOf(std::size_t channelIndex) const { return m_totals[channelIndex]; }

  // One row per channel that is active or delivered anything. dropped: per channel index, the
  // samples that could not be queued; they count as delivered but appear in no file.
  void Print(std::ostream& out, int64_t startTicks, int64_t endTicks, double ticksPerSecond,
             const std::vector<uint64_t>& dropped) const;
  // The table that Print prints, without its heading line.
  CTextTable Table(int64_t startTicks, int64_t endTicks, double ticksPerSecond,
                   const std::vector<uint64_t>& dropped) const;

  // Samples that the channel's rate predicts from the start to endTicks: one at the start and one per
  // period after it. Traffic channels fall due once per ten periods of their rate; for them this is
  // the number of due periods.
  static uint64_t Predicted(const SChannel& channel, double elapsedSeconds);

 private:
  void AddValue(SChannelTotals& totals, const SChannel& channel, const SSample& sample);

  const CChannelCatalog& m_catalog;
  std::vector<SChannelTotals> m_totals;
};
