// CSampleDrain: the writer thread. It takes the samples from the queue in the order they were queued
// and hands each to the summary and to every output writer; in time order (MergeInTimeOrder), through
// a CTimeOrderedMerge, up to the bound its source gives.
//
// Between batches the thread sleeps in CSampleQueue::WaitForWork: the queue wakes it when a batch is
// queued, Finish when the producers have ended. Each writer gets every sample of a batch and formats
// it into its own block; after the last sample the drain flushes every writer. The outputs that a
// reader follows (CStreamHandOn) get their blocks handed on while the run goes.
//
// The summary and the writers that keep everything for the end (SetLateWriters: the npz archive, the
// report) take a sample only once every output that can be cut has handed its bytes on
// (COutputMarks); until then it waits in a backlog, and when the backlog is full the drain hands
// every output's bytes on. After a failed write, CountThrough gives them the samples up to the one
// that every file holds, so that the summary, the report and the files end at one sample.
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
#include "OutputMarks.h"
#include "SampleBacklog.h"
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
  void Watch(std::ostream& stream, std::string name);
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
  // Before Start: the marks of the outputs that can be cut, and the writers that take the samples
  // only once every such output holds them.
  void SetMarks(COutputMarks* marks) { m_marks = marks; }
  void SetLateWriters(std::vector<ISampleWriter*> writers) { m_late = std::move(writers); }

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

  // After a Finish that threw for a failed write (the main thread): the samples up to sequence go
  // to the summary and the late writers, the rest are dropped. sequence: the last sample that every
  // file holds (COutputFile::KeptSample), at most Countable(). Returns the last sample counted:
  // sequence, or the one before a sample that a late writer failed on.
  uint64_t CountThrough(uint64_t sequence);
  // The last sample that may count: the last written to the outputs, or the one before a sample
  // that a late writer failed on (0: none).
  uint64_t Countable() const { return m_sequence < m_lateLimit ? m_sequence : m_lateLimit; }
  // The place of the last sample written to the outputs (0: none).
  uint64_t Sequence() const { return m_sequence; }

  // After Finish: the time stamp of the last sample that the summary counts; valid when HasLastWritten.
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
  // The backlog's samples up to sequence go to the summary and the late writers.
  void Release(uint64_t through);
  // One sample to the late writers and the summary; false when a late writer failed on it.
  bool Settle(uint64_t sequence, std::size_t index, const SSample& sample);
  // Hands every output's bytes on, so that the whole backlog can be released.
  void HandOnEverything();
  // Hands what every writer formatted to its output; the failure of one is the drain's error.
  void FlushWriters();
  // The followed outputs get what came since their last hand-on; the writer thread before it sleeps.
  void HandOnBeforeSleep();
  // Raises the first failed stream's error; the writer thread after each sample.
  void CheckStreams();

  struct SWatched {
    std::ostream* stream;
    std::string name;
  };

  CSampleQueue& m_queue;
  const CChannelCatalog& m_catalog;
  CAcquisitionSummary& m_summary;
  std::vector<ISampleWriter*> m_writers;
  std::vector<ISampleWriter*> m_late;
  COutputMarks* m_marks = nullptr;
  CSampleBacklog m_backlog;
  uint64_t m_sequence = 0;
  // The last sample released to the summary and the late writers.
  uint64_t m_released = 0;
  // The one before the sample that a late writer failed on; no limit while none failed.
  uint64_t m_lateLimit = UINT64_MAX;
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
