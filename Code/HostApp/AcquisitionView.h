// CAcquisitionView: the command line's rendering of an acquisition: the InitHardware step, the
// "Acquiring" line, the live progress (CAcquisitionProgress, CSimulatedProgress), every write, how
// the run stopped, the files written, the start and the summary table on the run's stream; losses
// and warnings on standard error, each behind the command's name. Used on the thread that runs the
// acquisition only.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "AcquisitionProgress.h"
#include "QorHost/HostEvents.h"
#include "SimulatedProgress.h"
#include "StepView.h"

class CAcquisitionView : public IAcquisitionEvents {
 public:
  // out: std::cout, or std::cerr when an output is written to standard output.
  explicit CAcquisitionView(std::ostream& out);

  void OnStepBegin(const std::string& entryName) override { m_step.OnStepBegin(entryName); }
  void OnStepText(const std::string& text) override { m_step.OnStepText(text); }
  void OnStepEnd(const std::string& outcome) override { m_step.OnStepEnd(outcome); }
  void OnStepNote(const std::string& text) override { m_step.OnStepNote(text); }
  int StopSignal() override { return m_step.StopSignal(); }

  void OnRunBegin(const SRunBegin& begin) override;
  void OnRunProgress(const SRunProgress& progress) override;
  void OnSimulatedProgress(double simulatedSeconds) override;
  void OnWrite(const SWriteOutcome& write) override;
  void OnSimulatedEnd(double simulatedSeconds) override;
  void OnStopped(ERunEnd why, const std::string& signalName) override;
  void OnOutput(const SOutputOutcome& output) override;
  void OnSummary(const SRunSummary& summary) override;
  void OnLoss(const std::string& text) override;
  void OnWarning(const std::string& text) override;
  std::ostream* Notices() override { return &m_out; }

  // "Write channel 13 = 3412 at 0.501 s (host tick 15490453592): 0x00000000 (S_OK)"
  static std::string WriteText(const SWriteOutcome& write);
  // ", at 17.35 s" where the output knows the time of its last sample.
  static std::string EndText(const SOutputOutcome& output);

  // "Summary of 5 s (times in seconds since the start):" and the table.
  static void PrintSummary(std::ostream& out, const SRunSummary& summary);

 private:
  // Clears the live lines, so that the next text starts at a line's beginning.
  void ClearLines();

  std::ostream& m_out;
  CStepView m_step;
  std::unique_ptr<CAcquisitionProgress> m_progress;
  // In simulated time: its own progress, in real time (simulated seconds done, speed, time to go).
  std::unique_ptr<CSimulatedProgress> m_simulatedProgress;
};
