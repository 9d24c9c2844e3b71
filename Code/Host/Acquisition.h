// CAcquisition: one acquisition of the host core. Runs InitHardware, PrepareAcquisition and
// StartAcquisition, makes the writes at their times, waits, stops and finishes the acquisition,
// writes the output files and reports the summary, all through IAcquisitionEvents: it prints
// nothing. Nothing is started before the configuration, the writes' identifiers, the channels' rates
// and the output files have been checked.
//
// Every way a run can end once it started finishes the files and reports the summary: the end of its
// time, a stop signal (the events' or RequestStop's), a failed write (the files keep what was written
// whole, exit code 1), samples that could not be written (exit code 3). A stop by SIGINT ends the run
// as a success; SIGTERM and SIGHUP as their exit codes 143 and 129.
//
// In simulated time the host library is put in simulated time before the plug-in starts, and the
// calling thread drives the clock: each timer's ticks run on its own thread, side by side, at their
// exact deadlines, as fast as the writer takes the samples (the queue waits instead of dropping), with
// the writes made between the ticks at their simulated seconds.
//
// Threads: every member but RequestStop on the thread that made the object; the samples go to the
// outputs and the sink on the writer thread (CSampleDrain), in time order (CTimeOrderedMerge).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BusInterfaces.h"
#include "ChannelCatalog.h"
#include "ModuleDriver.h"
#include "NodeInfo.h"
#include "OutputFile.h"
#include "OutputMarks.h"
#include "PcapngWriter.h"
#include "QorHost/HostEvents.h"
#include "QorHost/HostRequest.h"
#include "QorHost/SampleSink.h"
#include "SampleWriter.h"
#include "TimeBase.h"

class CAcquisitionSummary;
class CNpzWriter;
class CReportWriter;
class CSampleCollector;
class CSampleDrain;
class CSampleQueue;

class CAcquisition {
 public:
  // events and sink (optional) must outlive the acquisition.
  CAcquisition(const SAcquisitionRequest& request, IAcquisitionEvents& events, ISampleSink* sink = nullptr);
  CAcquisition(const CAcquisition&) = delete;
  CAcquisition& operator=(const CAcquisition&) = delete;
  ~CAcquisition();

  // qorhost acquire: Begin, the request's time with its writes, End. Throws CHostError with the exit
  // code of how the run ended, after everything was reported.
  void Run();

  // The steps of Run, for a session. Begin: the checks, the outputs, the module, InitHardware,
  // PrepareAcquisition and StartAcquisition; throws CHostError.
  void Begin();
  // Runs until the acquisition's time reaches seconds since its origin, making the request's writes
  // that fall due on the way; why it stopped (once stopped, at once).
  ERunEnd RunUntil(double seconds);
  // SetPacketValue now; throws CHostError for a channel the configuration does not hold or a write
  // the plug-in refuses.
  void Write(uint32_t packetId, const std::vector<uint8_t>& bytes);
  // Stops and finishes the acquisition, commits the outputs, reports the summary; throws like Run.
  void End();

  // Any thread: asks the run to stop as that signal does.
  void RequestStop(int signal);
  // Why the last RunUntil stopped.
  ERunEnd RunEnd() const { return m_end; }
  // Valid after Begin.
  const CChannelCatalog& Catalog() const { return *m_catalog; }
  // The acquisition's time since its origin (before PrepareAcquisition), in seconds.
  double ElapsedSeconds() const;
  // The same, up to where the run ended once it was stopped.
  double ReachedSeconds() const;
  // The host clock at the origin; valid after Begin.
  int64_t OriginTicks() const { return m_times.origin; }
  // Waits until every sample queued so far has reached the outputs and the sink, so that a session's
  // reader sees all that its advance delivered.
  void WaitForWriter() const;

 private:
  struct SOutput {
    std::unique_ptr<COutputFile> file;
    std::unique_ptr<ISampleWriter> writer;
  };

  // Host time stamps: before PrepareAcquisition, and when the wait ended; the wall clock read beside
  // the first.
  struct STimes {
    int64_t origin = 0;
    int64_t end = 0;
    SWallClockReading wallClock;
  };

  // Simulated time from before the plug-in starts until after it has ended.
  class CSimulatedTime;
  // The events of InitHardware, with this run's stop requests.
  class CStepEvents;

  void CheckWrites() const;
  void CheckRates() const;
  // No output may replace a channel's record file, an input of the run.
  void CheckRecordFiles() const;
  // The pcapng section header's program, operating system and hardware.
  SPcapngSection CaptureSection() const;
  void OpenOutputs();
  // The writers that take each sample as it comes (the formats of files that can be cut, the sink),
  // and those that take it once every such file holds it (the npz archive, the report).
  std::vector<ISampleWriter*> Writers() const;
  std::vector<ISampleWriter*> LateWriters() const;
  // PrepareAcquisition and StartAcquisition.
  void StartModule();
  // Sleeps until the host clock reaches deadline, reporting the progress; Complete when it did.
  ERunEnd WaitUntil(int64_t deadline);
  // The same in simulated time: runs every tick due up to and including deadline.
  ERunEnd AdvanceTo(int64_t deadline);
  // The next slice's length after one that took this long on the wall clock.
  void AdaptSlice(std::chrono::steady_clock::duration took);
  // SetPacketValue, reported; its result.
  HRESULT MakeWrite(const SValueWrite& write);
  // Stop and finish the module once the wait has ended.
  void StopModule();
  // Commits every file; after a failed write cuts each that can be cut at the sample commonEnd, which
  // all of them hold. The names of the files that are not complete. cutShort: a write failed during
  // the run, and end is the time stamp of that sample.
  std::vector<std::string> FinishOutputs(const std::string& writeFailure, const CTimeBase& time, bool cutShort,
                                         int64_t end, uint64_t commonEnd);
  // After a failed write: the last sample that every file that can be cut holds whole (its place).
  uint64_t CommonEnd();
  // The message of a write that failed during the run: the failed file's name and reason.
  std::string RunFailure(const std::string& drainMessage) const;
  // Samples that are missing from the files.
  void ReportLosses() const;
  // Throws the exit code of how the run ended, after everything was reported.
  void EndRun(const std::string& writeFailure) const;
  // The first stop signal, RequestStop's or the events'; 0 while none came.
  int StopSignal() const;

  const SAcquisitionRequest m_request;
  IAcquisitionEvents& m_events;
  ISampleSink* const m_sink;
  std::atomic<int> m_requestedStop{0};
  // StartAcquisition has returned: the writer thread's time order may go by the timers' progress.
  std::atomic<bool> m_moduleStarted{false};
  SConfigurationTree m_tree;
  std::unique_ptr<CChannelCatalog> m_catalog;
  // The candump names of the CAN-family bus channels, which the outputs and the summary show.
  std::unique_ptr<CBusInterfaces> m_interfaces;
  std::vector<SOutput> m_outputs;
  std::unique_ptr<ISampleWriter> m_sinkWriter;
  std::vector<SValueWrite> m_writes;  // the request's, by time
  std::size_t m_nextWrite = 0;
  std::vector<std::string> m_refusedWrites;
  STimes m_times;
  ERunEnd m_end = ERunEnd::Complete;
  bool m_began = false;
  bool m_moduleStopped = false;
  // An output that a reader follows while the run goes (standard output, a FIFO, a device).
  bool m_anyFollowed = false;
  // In simulated time: the simulated clock and the run's wall clock as the mode began; the run's
  // wall-clock times go with the simulated clock from there.
  SWallClockReading m_simulatedStart;
  // The report output among m_outputs, which owns it; written in full once the run has ended.
  CReportWriter* m_reportWriter = nullptr;
  // The last writer: marks each sample in every output once the formats have written it.
  std::unique_ptr<COutputMarks> m_marks;
  // In simulated time: the timers' ticks run so far, and the simulated time of a slice (host ticks;
  // 0 until the first).
  uint64_t m_simulatedTicksRun = 0;
  int64_t m_simulatedSlice = 0;
  // The npz output among m_outputs; its archive is written once the run has ended.
  CNpzWriter* m_npzWriter = nullptr;
  // Made in this order and ended in the reverse one: the driver first, whose end stops the timers
  // that call the collector, the simulated time last.
  std::unique_ptr<CSimulatedTime> m_simulatedTime;
  std::unique_ptr<CSampleQueue> m_queue;
  std::unique_ptr<CSampleCollector> m_collector;
  std::unique_ptr<CAcquisitionSummary> m_summary;
  std::unique_ptr<CSampleDrain> m_drain;
  std::unique_ptr<CModuleDriver> m_driver;
};
