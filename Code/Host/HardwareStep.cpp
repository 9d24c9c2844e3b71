#include "HardwareStep.h"

#include <atomic>
#include <csignal>

#include "HostConfiguration.h"
#include "HostError.h"
#include "HostPlatform.h"
#include "ResultCode.h"

namespace {

// The module's progress callback carries no context: the stop query reaches the running step's
// events through this. One step runs at a time (one driver per process).
std::atomic<IStepEvents*> g_runningStep{nullptr};

bool StopAsked() {
  IStepEvents* events = g_runningStep.load();
  return events != nullptr && events->StopSignal() != 0;
}

class CProgressForwarder : public IProgressSink {
 public:
  explicit CProgressForwarder(IStepEvents& events) : m_events(events) {}
  void OnProgress(const std::string& text) override { m_events.OnStepText(text); }

 private:
  IStepEvents& m_events;
};

// The step's progress and stop query, connected while it lives.
class CStepConnection {
 public:
  CStepConnection(CModuleDriver& driver, IStepEvents& events) : m_driver(driver), m_forwarder(events) {
    g_runningStep.store(&events);
    m_driver.SetProgressSink(&m_forwarder);
    m_driver.SetStopQuery(&StopAsked);
  }
  CStepConnection(const CStepConnection&) = delete;
  CStepConnection& operator=(const CStepConnection&) = delete;
  ~CStepConnection() {
    m_driver.SetProgressSink(nullptr);
    m_driver.SetStopQuery(nullptr);
    g_runningStep.store(nullptr);
  }

 private:
  CModuleDriver& m_driver;
  CProgressForwarder m_forwarder;
};

}  // namespace

void CHardwareStep::Run(CModuleDriver& driver, EHardwareStep step, const std::string& configuration,
                        IStepEvents& events) {
  const std::string entry = CModuleDriver::EntryNameOf(step);
  events.OnStepBegin(entry);
  HRESULT result = S_OK;
  {
    const CStepConnection connection(driver, events);
    result = driver.RunStep(step, configuration);
  }
  if (CModuleDriver::StepStoppedOnRequest(result)) {
    events.OnStepEnd("stopped");
    const int signal = events.StopSignal() != 0 ? events.StopSignal() : SIGINT;
    throw CHostError(static_cast<EExitCode>(CHostPlatform::ExitCodeOf(signal)),
                     entry + " stopped on " + CHostPlatform::SignalName(signal) + ": " + CResultCode::Format(result));
  }
  if (CModuleDriver::StepFailed(step, result)) {
    events.OnStepEnd("failed");
    // The step's own load or save in the host library says why, when it was that which failed.
    const std::string reason = CHostConfiguration::LastLibraryMessage();
    throw CHostError(EExitCode::Failure,
                     entry + " failed with " + CResultCode::Format(result) + (reason.empty() ? "" : ": " + reason));
  }
  events.OnStepEnd("done");
  const int signal = events.StopSignal();
  if (signal != 0) {
    // The step completed (and saved what it does save): the stop request came too late for it.
    events.OnStepNote(entry + " completed before the plug-in saw the stop request (" +
                      CHostPlatform::SignalName(signal) + ")");
  }
}
