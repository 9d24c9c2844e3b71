// CLiveState: what the live page shows of a running acquisition. As a sample sink it takes every
// sample on the core's writer thread into a pending batch (a swap under a short lock: the writer
// never waits for the page); the server thread folds the batches into the report of the run so far
// (CReport, the same thinning to min/max buckets as acquire --report) and into the recent samples
// of each number channel, and gives both as the messages of the page's stream.
//
// Threads: OnChannels on the acquisition's thread before the run (handed over under the lock, so
// that a viewer may come before it), OnSample on the writer thread, every other member on the
// server thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BusInterfaces.h"
#include "ChannelCatalog.h"
#include "QorHost/SampleSink.h"
#include "Report.h"
#include "TrafficRecordDecoder.h"

class CLiveState : public ISampleSink {
 public:
  // Buckets per chart of the whole run while it goes; the end has the report's own
  // CReport::kPageBuckets.
  static constexpr std::size_t kLiveBuckets = 600;
  // Points per number channel in one message of recent samples: a fast channel's are thinned to
  // min/max buckets of the message's span, a slow one's go as they are.
  static constexpr std::size_t kTailBuckets = 200;

  // candumpNames: the bus interfaces' names of --candump-names, as the summary shows them (empty for
  // can0, can1, ...).
  explicit CLiveState(std::string title, std::vector<std::string> candumpNames = {});

  void OnChannels(const std::vector<SChannelRow>& channels) override;
  void OnSample(std::size_t channel, int64_t hostTicks, double seconds, const uint8_t* bytes,
                std::size_t size) override;

  // Takes in the channels once OnChannels gave them; true on the call that did.
  bool Adopt();
  bool Ready() const { return m_ready; }
  // The channels, as the page's cards are made: {"type":"hello",...}.
  std::string HelloJson(double runSeconds, bool simulated) const;
  // Folds in what the writer delivered since the last call and gives the new samples of the number
  // channels: {"type":"tail",...}; empty when nothing came.
  std::string TakeTail();
  // The whole run so far, thinned: {"type":"state",...}; after Finish the page's final state.
  std::string StateJson();
  // The end of the run: the summary table (the header first) and the start, as the report has them.
  void Finish(const std::vector<std::vector<std::string>>& summary, const std::string& startText);
  bool Finished() const { return m_finished; }
  const std::vector<SChannelRow>& Channels() const { return m_rows; }

  // A number sample's value; NaN for bytes that are no number of the channel's type.
  static double NumberOf(const SChannelRow& row, const uint8_t* bytes, std::size_t size);

 private:
  struct SPending {
    uint32_t channel;
    int64_t hostTicks;
    double seconds;
    std::size_t offset;  // into m_pendingBytes
    std::size_t size;
  };
  struct SChannelTotals {
    uint64_t samples = 0;
    double first = 0.0;
    double last = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    bool anyValue = false;
    // Traffic channels: the due periods that delivered records, and the records by kind, counted
    // as the run's summary counts them.
    uint64_t periods = 0;
    int64_t periodStart = 0;
    std::array<uint64_t, kRecordKindCount> kinds{};
  };

  // The per-channel counts as a JSON object {"id": samples, ...}.
  std::string SamplesJson() const;
  void Count(std::size_t channel, const SPending& sample, const uint8_t* bytes);
  // The summary table of the run so far, in the columns of the summary that ends it.
  std::vector<std::vector<std::string>> RunningSummary() const;

  const std::string m_title;
  const std::vector<std::string> m_candumpNames;
  std::vector<SChannelRow> m_rows;
  // The same channels as the host core describes them, for the decoder and the predictions.
  std::vector<SChannel> m_channels;
  std::unique_ptr<CBusInterfaces> m_interfaces;
  // The host clock as the samples give it: the time stamps of the earliest and the latest sample
  // and their times since the start.
  bool m_anyTicks = false;
  int64_t m_firstTicks = 0;
  double m_firstSeconds = 0.0;
  int64_t m_latestTicks = 0;
  double m_lastSeconds = 0.0;

  // Written by the writer thread (and OnChannels), swapped out by the server thread.
  std::mutex m_mutex;
  std::vector<SChannelRow> m_givenRows;
  bool m_rowsGiven = false;
  std::vector<SPending> m_pending;
  std::vector<uint8_t> m_pendingBytes;

  // The server thread's.
  std::vector<SPending> m_taken;
  std::vector<uint8_t> m_takenBytes;
  CReport m_report;
  std::vector<SChannelTotals> m_totals;
  std::vector<uint8_t> m_record;
  std::vector<std::vector<double>> m_tailTimes;
  std::vector<std::vector<double>> m_tailValues;
  bool m_ready = false;
  double m_latest = 0.0;
  bool m_finished = false;
};
