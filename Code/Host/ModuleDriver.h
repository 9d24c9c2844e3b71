// CModuleDriver: one plug-in module, loaded by path and driven through its exported entry points in
// the order the module expects: InitDriver and SetCallbacks when it is made, hardware steps and
// acquisitions while it lives, ExitDriver when it ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/DynamicModule.h"
#include "Platform/WinApi.h"
#include "QorHost/HostRequest.h"

// Receives the progress texts of a hardware step, on the thread that runs the step.
class IProgressSink {
 public:
  virtual void OnProgress(const std::string& text) = 0;

 protected:
  ~IProgressSink() = default;
};

// Receives every sample on the plug-in's timer threads. value points to the sample's bytes inside the
// plug-in and is valid during the call only; the sink must neither block nor throw (in simulated time,
// where the ticks run on qorhost's own thread, it may wait for the writer).
class IDataSink {
 public:
  virtual void OnData(uint32_t packetId, int64_t timeStamp, const void* value) noexcept = 0;

 protected:
  ~IDataSink() = default;
};

class CModuleDriver {
 public:
  // Loads the module (UTF-8 path), finds every entry point and starts the driver. Throws CHostError
  // naming the module and the step that failed. Only one driver may exist at a time: the callbacks
  // carry no context.
  explicit CModuleDriver(const std::string& modulePath);
  CModuleDriver(const CModuleDriver&) = delete;
  CModuleDriver& operator=(const CModuleDriver&) = delete;
  // Stops a started acquisition, then ExitDriver, then unloads the module.
  ~CModuleDriver();

  // Where the progress texts go; null drops them.
  void SetProgressSink(IProgressSink* sink);
  // Asked at every progress report: true answers with the stop request.
  void SetStopQuery(bool (*stopRequested)());

  // The step's result as the module returned it.
  HRESULT RunStep(EHardwareStep step, const std::string& configurationPath);
  static const char* EntryNameOf(EHardwareStep step);
  // Whether a step's result means the step failed (DetectHardware reports a failed save as 1).
  static bool StepFailed(EHardwareStep step, HRESULT result);
  // Whether a step's result means that it stopped because it was asked to.
  static bool StepStoppedOnRequest(HRESULT result);

  // The sink receives the samples from PrepareAcquisition until StopAcquisition has returned.
  HRESULT PrepareAcquisition(IDataSink& sink);
  HRESULT StartAcquisition();
  HRESULT StopAcquisition();
  HRESULT FinishAcquisition();
  HRESULT SetPacketValue(uint32_t packetId, const std::vector<uint8_t>& bytes);

 private:
  struct SEntryPoints;

  void FindEntryPoints(const std::string& modulePath);

  CDynamicModule m_module;
  std::unique_ptr<SEntryPoints> m_entry;
  bool m_driverStarted = false;
  bool m_acquisitionStarted = false;
};
