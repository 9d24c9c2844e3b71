// CPythonEvents: what the host core reports, for the Python module. Progress texts of the hardware
// steps go to an optional callable, the summary is kept for the Run; the rest is not shown (a script
// asks for what it wants). Ctrl-C: the core asks StopSignal while it runs and waits; the GIL is taken
// there, at most every few milliseconds, to let Python run its signal handlers, and a
// KeyboardInterrupt (or an exception of the progress callable) becomes SIGINT for the core, which
// then ends the step or the run as Ctrl-C ends the command line's.
//
// Threads: the core calls on the thread that called it, with the GIL released; every call that
// touches Python takes the GIL. Raise* on the calling thread with the GIL held, after the core
// returned.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <csignal>
#include <string>

#include "QorHost/HostEvents.h"

class CPythonEvents : public IAcquisitionEvents {
 public:
  // progress: a callable taking one str, or None.
  explicit CPythonEvents(pybind11::object progress = pybind11::none());
  ~CPythonEvents();

  void OnStepBegin(const std::string&) override {}
  void OnStepText(const std::string& text) override;
  void OnStepEnd(const std::string&) override {}
  void OnStepNote(const std::string&) override {}
  int StopSignal() override;

  void OnRunBegin(const SRunBegin&) override {}
  void OnRunProgress(const SRunProgress&) override {}
  void OnSimulatedProgress(double) override {}
  void OnWrite(const SWriteOutcome&) override {}
  void OnSimulatedEnd(double) override {}
  void OnStopped(ERunEnd, const std::string&) override {}
  void OnOutput(const SOutputOutcome&) override {}
  void OnSummary(const SRunSummary& summary) override { m_summary = summary; }
  void OnLoss(const std::string&) override {}
  void OnWarning(const std::string&) override {}

  const SRunSummary& Summary() const { return m_summary; }
  // A KeyboardInterrupt arrived while the core ran.
  bool Interrupted() const { return m_interrupted; }
  // Raises the exception that the progress callable raised, if any; a KeyboardInterrupt only when
  // keyboardToo (an acquisition keeps what it delivered instead).
  void RaisePending(bool keyboardToo);

 private:
  // Takes the Python exception now set as the reason to stop.
  void Stop();

  pybind11::object m_progress;
  SRunSummary m_summary;
  int m_stop = 0;
  bool m_interrupted = false;
  // The Python exception that stopped the core (type, value, traceback), owned references.
  PyObject* m_type = nullptr;
  PyObject* m_value = nullptr;
  PyObject* m_traceback = nullptr;
  std::chrono::steady_clock::time_point m_lastLook{};
};
