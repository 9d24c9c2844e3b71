// CStepView: the command line's rendering of a hardware step: its progress texts through
// CProgressDisplay, its remarks on lines of their own; the stop answer is the program's stop signal
// (Ctrl-C, SIGTERM, SIGHUP, once CHostPlatform::InstallInterruptHandler ran). Progress texts come on
// the thread that runs the step; CProgressDisplay serialises them with its own redrawing.
#pragma once

#include <cstdio>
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
  CProgressDisplay m_display;
};
