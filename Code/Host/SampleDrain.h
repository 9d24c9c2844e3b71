// CSampleDrain: the writer thread. It takes the samples from the queue in the order they were queued
// and hands each to the summary and to every output writer; in time order (MergeInTimeOrder), through
// a CTimeOrderedMerge, up to the bound its source gives.
//
// Between batches the thread sleeps in CSampleQueue::WaitForWork: the queue wakes it when a batch is
// queued, Finish when the producers have ended. Each writer gets every sample of a batch and formats
// it into its own block; after the last sample the drain flushes every writer. The outputs that a
// reader follows (CStreamHandOn) get their blocks handed on while the run goes.
//
// The time base of every file is the acquisition's start. The plug-in gives all its channels one start
// time stamp and delivers each channel's first sample at it, but does not tell its host that time
// stamp; the drain takes it from the first sample queued, and its wall-clock time from the reading
// that SetWallClock gave before the acquisition was prepared.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "AcquisitionSummary.h"
#include "ChannelCatalog.h"
#include "SampleQueue.h"
#include "SampleWriter.h"
#include "StreamHandOn.h"
#include "TimeBase.h"
#include "TimeOrderedMerge.h"

class CSampleDrain {
 public:
  CSampleDrain(CSampleQueue& queue, const CChannelCatalog& catalog, CAcquisitionSummary& summary,
               std::vector<ISampleWriter*> writers, double ticksPerSecond);
  CSampleDrain(const CSampleDrain&) = delete;
  CSampleDrain& operator=(const CSampleDrain&) = delete;
  // Ends the thread (without the last samples) if Finish was not called.
  ~CSampleDrain();

  // An output's stream: after the first failed write to it (a full disk, a pipe without reader) the
  // drain writes no more to any output, and WriteFailed turns true. name: for the message.
  void Watch(const std::ostream& stream, std::string name);
  // Called on the writer thread once a write has failed, after WriteFailed turned true: wakes a
  // thread that waits for the end of the run, so that it looks at once.
  void OnWriteFailed(std::function<void()> notify) { m_onWriteFailed = std::move(notify); }

  // Before Start: the samples go out in time order. bound (called on the writer thread) gives the time
  // stamp up to which every sample has been queued by the time it returns; the samples stamped later
  // wait in the merge. Once the producers have ended everything goes out.
  void MergeInTimeOrder(std::function<int64_t()> bound);
  // An output that a reader follows while the run goes (see CStreamHandOn), paced by clock; before
  // Start.
  void Follow(ISampleWriter& writer, std::ostream& stream, CStreamHandOn::ClockReading clock, double ticksPerSecond);
  // The hand-ons of the followed outputs so far; 0 without any.
  uint64_t HandOns() const { return m_handOn ? m_handOn->HandOns() : 0; }

  void Start();
  // Any thread: the writer thread takes what the queue holds now, short of a batch or not.
  void Wake() { m_queue.Wake(); }
  // From the main thread before PrepareAcquisition, so before the first sample can be queued.
  void SetWallClock(const SWallClockReading& reading);
  // Once no producer runs any more: writes what is still queued, ends the thread and throws the first
  // error a writer raised. Without a started thread it drains on the calling thread.
  void Finish();

  // Any thread: a write failed, and the outputs end at the sample before it.
  bool WriteFailed() const { return m_writeFailed.load(); }
  // Any thread: the samples taken from the queue so far.
  uint64_t Taken() const { return m_taken.load(std::memory_order_relaxed); }
  // Any thread: the samples that every writer has been handed (Taken counts them before).
  uint64_t Dispatched() const { return m_dispatched.load(std::memory_order_acquire); }

  // After Finish: the time stamp of the last sample that every writer took; valid when HasLastWritten.
  bool HasLastWritten() const { return m_hasLastWritten; }
  int64_t LastWrittenTicks() const { return m_lastWritten; }

  bool HasStart() const { return m_timeBase != nullptr; }
  // The start of the acquisition, from the first sample; valid when HasStart.
  int64_t StartTicks() const { return m_timeBase->StartTicks(); }
  // The start's wall-clock time in 100 ns units since 1970; valid when HasStart.
  int64_t WallClockStart() const { return m_timeBase->WallClockStart(); }

 private:
  void Run();
  // Takes every sample that is ready; false when there was none.
  bool DrainReady();
  // The same through the merge: takes every sample claimed by the time the bound was read, then hands
  // on what the bound releases; false when nothing was taken or handed on.
  bool DrainMerged();
  // Hands on what the merge holds still (the producers have ended).
  void ReleaseMerged();
  // The merge's lane of a sample: its channel's (the one past the channels for identifiers the
  // configuration does not hold), or its timer thread's ordered stream's after those.
  std::size_t LaneOf(const SSample& sample) const;
  // index: the sample's channel in the catalog (npos or past the channels for one it does not hold).
  void Dispatch(const SSample& sample, std::size_t index);
  // Dispatch, counted in Dispatched.
  void Hand(const SSample& sample, std::size_t index);
  // Hands what every writer formatted to its output; the failure of one is the drain's error.
  void FlushWriters();
  // The followed outputs get what came since their last hand-on; the writer thread before it sleeps.
  void HandOnBeforeSleep();
  // Raises the first failed stream's error; the writer thread after each sample.
  void CheckStreams();

  struct SWatched {
    const std::ostream* stream;
    std::string name;
  };

  CSampleQueue& m_queue;
  const CChannelCatalog& m_catalog;
  CAcquisitionSummary& m_summary;
  std::vector<ISampleWriter*> m_writers;
  std::vector<SWatched> m_watched;
  std::unique_ptr<CStreamHandOn> m_handOn;
  const double m_ticksPerSecond;
  SWallClockReading m_wallClock;
  std::atomic<bool> m_hasWallClock{false};
  std::unique_ptr<CTimeBase> m_timeBase;
  SSample m_sample;
  std::function<int64_t()> m_mergeBound;
  CTimeOrderedMerge m_merge;
  std::size_t m_popped = 0;  // samples taken from the queue (its pop position)
  std::thread m_thread;
  std::atomic<bool> m_producersDone{false};
  std::atomic<bool> m_abandon{false};
  std::atomic<bool> m_writeFailed{false};
  std::atomic<uint64_t> m_taken{0};
  std::atomic<uint64_t> m_dispatched{0};
  std::exception_ptr m_error;
  std::function<void()> m_onWriteFailed;
  int64_t m_lastWritten = 0;
  bool m_hasLastWritten = false;
};
