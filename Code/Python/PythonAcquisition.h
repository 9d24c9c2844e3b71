// CPythonAcquisition: qorhost.Acquisition, a run that a script steps through: it starts when made
// (InitHardware, PrepareAcquisition, StartAcquisition), advance(seconds) lets it run that far (in
// simulated time by driving the clock, in real time by waiting), read() hands over what arrived since
// the last read(), write() sets an output channel, stop() or the end of a with block ends it. It
// holds the process's one place for the plug-in (CPythonProcess) from its start to its stop.
//
// Threads: the thread that made it steps it. stop() from another thread asks the run to stop (an
// advance() running on the first thread returns early), and the first thread's next call ends it.
// The GIL is released while the core works. In the child of os.fork() the object is inert: every
// call raises qorhost.Error, and its end leaves the parent's session alone (its threads are not
// there to be joined).
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "ArraySink.h"
#include "PythonEvents.h"
#include "PythonHost.h"
#include "PythonProcess.h"
#include "QorHost/HostSession.h"

class CPythonAcquisition {
 public:
  CPythonAcquisition(const std::filesystem::path& path, bool simulated, const pybind11::object& start,
                     const pybind11::object& module);
  CPythonAcquisition(const CPythonAcquisition&) = delete;
  CPythonAcquisition& operator=(const CPythonAcquisition&) = delete;
  ~CPythonAcquisition();

  static void Bind(pybind11::module_& module);

  void Advance(const pybind11::object& seconds);
  // {channel id: structured array of what arrived since the last read}
  pybind11::dict Read();
  void Write(const pybind11::object& channel, const pybind11::object& data);
  // On the starting thread: ends the run and unloads the plug-in; what arrived stays for read().
  void Stop();
  pybind11::list Channels() const;
  // Seconds of the acquisition's time that it has reached (where it ended, once stopped).
  double Elapsed() const;
  // The summary, once stopped; an empty list before.
  pybind11::list Summary() const;

 private:
  bool OnOwnThread() const { return std::this_thread::get_id() == m_thread; }
  // Raises qorhost.Error in the child of a fork.
  void RequireThisProcess(const char* call) const;
  void RequireRunning(const char* call) const;
  bool Inherited() const { return m_forkGeneration != CPythonProcess::ForkGeneration(); }

  CPythonEvents m_events;
  CArraySink m_sink;
  // After the events and the sink, which it reports to.
  std::unique_ptr<CHostSession> m_session;
  std::unique_ptr<CPythonProcess::CLoadGuard> m_guard;
  SChannelsById m_writable;
  std::string m_configuration;
  double m_startTicks = 0.0;  // the simulated clock's start, for the range of advance()
  std::thread::id m_thread;
  uint64_t m_forkGeneration;
  bool m_stopped = false;
  double m_elapsed = 0.0;  // once stopped
};
