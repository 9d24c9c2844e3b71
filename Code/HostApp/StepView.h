// CStepView: the command line's rendering of a hardware step: its progress texts through
// CProgressDisplay, its remarks on lines of their own; the stop answer is the program's stop signal
// (Ctrl-C, SIGTERM, SIGHUP, once CHostPlatform::InstallInterruptHandler ran). The display lives from
// the step's begin to its end, on the thread that runs the step.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "ProgressDisplay.h"
#include "QorHost/HostEvents.h"

class CStepView : public IStepEvents {
 public:
  // out: standard output, or standard error when standard output carries a file.
  explicit CStepView(std::FILE* out);

  void OnStepBegin(const std::string& entryName) override;
  void OnStepText(const std::string& text) override;
  void OnStepEnd(const std::string& outcome) override;
  void OnStepNote(const std::string& text) override;
  int StopSignal() override;

 private:
  std::FILE* m_out;
  std::unique_ptr<CProgressDisplay> m_display;
};
