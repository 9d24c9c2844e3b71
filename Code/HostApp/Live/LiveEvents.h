// CLiveEvents: the events of a run with a live page: everything goes to the command line's view,
// and the writes and the summary to the page's server as well.
//
// Threads: the thread that runs the acquisition (as IAcquisitionEvents).
#pragma once

#include <string>

#include "LiveServer.h"
#include "QorHost/HostEvents.h"

class CLiveEvents : public IAcquisitionEvents {
 public:
  CLiveEvents(IAcquisitionEvents& view, CLiveServer& server) : m_view(view), m_server(server) {}

  void OnStepBegin(const std::string& entryName) override { m_view.OnStepBegin(entryName); }
  void OnStepText(const std::string& text) override { m_view.OnStepText(text); }
  void OnStepEnd(const std::string& outcome) override { m_view.OnStepEnd(outcome); }
  void OnStepNote(const std::string& text) override { m_view.OnStepNote(text); }
  int StopSignal() override { return m_view.StopSignal(); }
  void OnRunBegin(const SRunBegin& begin) override { m_view.OnRunBegin(begin); }
  void OnRunProgress(const SRunProgress& progress) override { m_view.OnRunProgress(progress); }
  void OnSimulatedProgress(double simulatedSeconds) override { m_view.OnSimulatedProgress(simulatedSeconds); }
  void OnWrite(const SWriteOutcome& write) override;
  void OnSimulatedEnd(double simulatedSeconds) override { m_view.OnSimulatedEnd(simulatedSeconds); }
  void OnStopped(ERunEnd why, const std::string& signalName) override;
  void OnOutput(const SOutputOutcome& output) override { m_view.OnOutput(output); }
  void OnSummary(const SRunSummary& summary) override;
  void OnLoss(const std::string& text) override { m_view.OnLoss(text); }
  void OnWarning(const std::string& text) override { m_view.OnWarning(text); }
  std::ostream* Notices() override { return m_view.Notices(); }

  // How the run ended, for the page: "complete", "stopped by Ctrl-C", ...
  const std::string& Outcome() const { return m_outcome; }
  bool SummaryCame() const { return m_summaryCame; }
  const SRunSummary& Summary() const { return m_summary; }

 private:
  IAcquisitionEvents& m_view;
  CLiveServer& m_server;
  std::string m_outcome = "complete";
  SRunSummary m_summary;
  bool m_summaryCame = false;
};
