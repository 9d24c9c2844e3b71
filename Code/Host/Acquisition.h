// CAcquisition: qorhost acquire. Runs InitHardware, PrepareAcquisition and StartAcquisition, makes
// the requested writes at their times, waits, stops and finishes the acquisition, writes the output
// files and prints the summary. Nothing is started before the configuration, the --write identifiers,
// the channels' rates and the output files have been checked.
//
// Every way a run can end once it started finishes the files and prints the summary: the end of
// --seconds, Ctrl-C, SIGTERM and SIGHUP (exit codes 0, 0, 143, 129), a failed write (the files keep
// what was written whole, exit code 1), samples that could not be written (exit code 3).
//
// With --simulated the host library is put in simulated time before the plug-in starts, and this
// thread drives the clock: the timers' ticks run here, at their exact deadlines, as fast as the
// writer takes the samples (the queue waits instead of dropping), with the writes made between the
// ticks at their simulated seconds.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ChannelCatalog.h"
#include "CommandLine.h"
#include "ModuleDriver.h"
#include "NodeInfo.h"
#include "OutputFile.h"
#include "PcapngWriter.h"
#include "SampleCollector.h"
#include "SampleWriter.h"

class CAcquisitionProgress;
class CNpzWriter;
class CReportWriter;
class CSampleDrain;
class CSimulatedProgress;

class CAcquisition {
 public:
  CAcquisition(const SHostOptions& options, std::ostream& out);
  CAcquisition(const CAcquisition&) = delete;
  CAcquisition& operator=(const CAcquisition&) = delete;
  ~CAcquisition();

  void Run();

  // Messages and the summary go to standard error when an output is written to standard output.
  static bool WritesToStandardOutput(const SHostOptions& options);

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

  // Why the wait for the end stopped.
  enum class EEnd { Complete, Signal, WriteFailed };

  void CheckWrites() const;
  void CheckRates() const;
  // The pcapng section header's program, operating system and hardware.
  SPcapngSection CaptureSection() const;
  void OpenOutputs();
  std::vector<ISampleWriter*> Writers() const;
  // Prepare, start, the writes and the wait, stop and finish.
  STimes Acquire(CModuleDriver& driver, CSampleCollector& collector, CSampleDrain& drain);
  // Makes the writes at their times and waits for the end, showing the progress.
  EEnd RunSchedule(CModuleDriver& driver, int64_t origin, const CSampleCollector& collector,
                   const CSampleDrain& drain);
  // Sleeps until the host clock reaches deadline, showing the progress; Complete when it did.
  EEnd WaitUntil(int64_t deadline, int64_t origin, const CSampleCollector& collector, const CSampleDrain& drain);
  // The same in simulated time: drives the clock through the writes to the end, showing the progress.
  EEnd RunSimulatedSchedule(CModuleDriver& driver, int64_t origin, const CSampleDrain& drain);
  void MakeWrite(CModuleDriver& driver, const SValueWrite& write, int64_t origin);
  // Commits every file; after a failed write keeps what each holds whole. False when a file ends early.
  bool FinishOutputs(const std::string& writeFailure);
  // Samples that are missing from the files, on standard error.
  void ReportLosses(const CSampleCollector& collector) const;
  // Throws the exit code of how the run ended, after everything was printed.
  void EndRun(const std::string& writeFailure, const CSampleCollector& collector) const;

  const SHostOptions& m_options;
  std::ostream& m_out;
  SConfigurationTree m_tree;
  std::unique_ptr<CChannelCatalog> m_catalog;
  std::vector<SOutput> m_outputs;
  std::vector<std::string> m_refusedWrites;
  // In simulated time: the simulated clock and the run's wall clock as the mode began; the run's
  // wall-clock times go with the simulated clock from there.
  SWallClockReading m_simulatedStart;
  // The --report output among m_outputs, which owns it; written in full once the run has ended.
  CReportWriter* m_reportWriter = nullptr;
  // The --npz output among m_outputs; its archive is written once the run has ended.
  CNpzWriter* m_npzWriter = nullptr;
  std::unique_ptr<CAcquisitionProgress> m_progress;
  // In simulated time: its own progress, in real time (simulated seconds done, speed, time to go).
  std::unique_ptr<CSimulatedProgress> m_simulatedProgress;
};
