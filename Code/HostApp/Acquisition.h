// CAcquisition: qorhost acquire. Runs InitHardware, PrepareAcquisition and StartAcquisition, makes
// the requested writes at their times, waits, stops and finishes the acquisition, writes the output
// files and prints the summary. Nothing is started before the configuration, the --write identifiers
// and the output files have been checked.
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

class CReportWriter;
class CSampleDrain;

class CAcquisition {
 public:
  CAcquisition(const SHostOptions& options, std::ostream& out);
  CAcquisition(const CAcquisition&) = delete;
  CAcquisition& operator=(const CAcquisition&) = delete;
  ~CAcquisition();

  void Run();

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

  void CheckWrites() const;
  // The pcapng section header's program, operating system and hardware.
  SPcapngSection CaptureSection() const;
  void OpenOutputs();
  std::vector<ISampleWriter*> Writers() const;
  // Prepare, start, the writes and the wait, stop and finish.
  STimes Acquire(CModuleDriver& driver, IDataSink& collector, CSampleDrain& drain);
  // Makes the writes at their times and waits for the end; false when Ctrl-C ended it early.
  bool RunSchedule(CModuleDriver& driver, int64_t origin);
  void MakeWrite(CModuleDriver& driver, const SValueWrite& write, int64_t origin);
  void CommitOutputs();
  // Samples that are missing from the files, on standard error.
  void ReportLosses(const CSampleCollector& collector) const;

  const SHostOptions& m_options;
  std::ostream& m_out;
  SConfigurationTree m_tree;
  std::unique_ptr<CChannelCatalog> m_catalog;
  std::vector<SOutput> m_outputs;
  std::vector<std::string> m_refusedWrites;
  // The --report output among m_outputs, which owns it; written in full once the run has ended.
  CReportWriter* m_reportWriter = nullptr;
};
