// CAcquisitionSummary: what each channel delivered during an acquisition, printed at its end.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "BusInterfaces.h"
#include "ChannelCatalog.h"
#include "QorHost/HostEvents.h"
#include "SampleCollector.h"
#include "SampleQueue.h"
#include "TrafficRecordDecoder.h"

class CAcquisitionSummary {
 public:
  struct SChannelTotals {
    uint64_t samples = 0;  // queued and written; samples that could not be queued are counted apart
    int64_t first = 0;     // host ticks, of every delivered sample (written or not)
    int64_t last = 0;
    bool unwrittenTimes = false;  // first and last include samples that could not be queued
    bool hasRange = false;  // number channels: minimum and maximum hold a value (NaN is left out)
    double minimum = 0.0;
    double maximum = 0.0;
    std::array<uint64_t, kRecordKindCount> kinds{};  // traffic channels
    // Traffic channels: the due periods that delivered records. The records of one period carry its
    // due time t or t + 1 tick, so a record more than one tick after the period's first starts the next.
    uint64_t periods = 0;
    int64_t periodStart = 0;
  };

  // interfaces: the candump names of the catalog's CAN-family bus channels (the default ones without).
  explicit CAcquisitionSummary(const CChannelCatalog& catalog) : CAcquisitionSummary(catalog, CBusInterfaces(catalog)) {}
  CAcquisitionSummary(const CChannelCatalog& catalog, const CBusInterfaces& interfaces);

  // The writer thread, for every sample it took from the queue.
  void Add(std::size_t channelIndex, const SSample& sample);
  // Once the acquisition has stopped: the samples that could not be queued widen the channel's first,
  // last, minimum and maximum as every delivered sample does.
  void AddUnwritten(std::size_t channelIndex, const CSampleCollector::SUnwritten& unwritten);
  // Without output files nothing is "missing from the files": the "Not written" column is left out.
  void SetFilesWritten(bool written) { m_filesWritten = written; }
  const SChannelTotals& TotalsOf(std::size_t channelIndex) const { return m_totals[channelIndex]; }

  // One row per channel that is active or delivered anything. dropped: per channel index, the
  // samples that could not be queued; they count as delivered but appear in no file. With a CAN-family
  // channel among them, the column "Interfaces" after the name gives each its bus interfaces
  // ("can1, can2"), as the candump log names them.
  SSummaryTable Table(int64_t startTicks, int64_t endTicks, double ticksPerSecond,
                   const std::vector<uint64_t>& dropped) const;

  // What the run's numbers say went wrong, for standard error: every active channel that
  // delivered nothing ("channel 17 'Records' delivered nothing"), and a plug-in that delivered far
  // fewer samples than the rates predict ("... it fell behind").
  std::vector<std::string> Warnings(int64_t startTicks, int64_t endTicks, double ticksPerSecond,
                                    const std::vector<uint64_t>& dropped) const;

  // Samples that the channel's rate predicts over elapsedTicks from the start: one at the start and
  // one per period after it, the period in whole ticks as the plug-in derives it (the tick frequency
  // over the rate, cut to a tick), so a run that delivered everything predicts exactly what it
  // delivered. Traffic channels fall due once per ten periods of their rate; for them this is the
  // number of due periods.
  static uint64_t Predicted(const SChannel& channel, int64_t elapsedTicks, double ticksPerSecond);
  // "data 120, error 2": the records of each kind that came, as the table's last column.
  static std::string KindsText(const std::array<uint64_t, kRecordKindCount>& kinds);
  // A number channel's sample value: value points to the channel's sample bytes.
  static double ValueOf(const SChannel& channel, const uint8_t* value);

 private:
  void AddValue(SChannelTotals& totals, const SChannel& channel, const SSample& sample);

  const CChannelCatalog& m_catalog;
  const CBusInterfaces m_interfaces;
  std::vector<SChannelTotals> m_totals;
  bool m_filesWritten = true;
};
