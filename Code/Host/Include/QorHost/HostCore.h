// CHostCore: the host core's calls, for every face (the command line, the Python module). Each runs
// to its end on the calling thread and throws nothing: the result carries the exit code and the
// message of a failure. Only one call that loads the module (a step, an acquisition, a session) may
// run at a time in a process: the plug-in's callbacks carry no context.
#pragma once

#include <string>

#include "NodeInfo.h"
#include "QorHost/HostEvents.h"
#include "QorHost/HostRequest.h"
#include "QorHost/HostResult.h"
#include "QorHost/SampleSink.h"

class CHostCore {
 public:
  // The plug-in module built with the core, in folder (UTF-8): a face's default module.
  static std::string ModuleBeside(const std::string& folder);
  // A configuration without systems; refuses to overwrite a file.
  static SHostResult CreateConfiguration(const std::string& path);
  // The systems of the demo driver in the configuration, as show prints them.
  static SHostResult Show(const std::string& path, SConfigurationTree& tree);
  // The same as the JSON text that show --json prints.
  static SHostResult ShowJson(const std::string& path, std::string& json);
  // The identifier under which the demo driver keeps its systems in a configuration.
  static const char* DriverId();
  // Loads the module, runs one hardware step on the configuration and ends the module.
  static SHostResult RunStep(EHardwareStep step, const std::string& configuration, const std::string& modulePath,
                             IStepEvents& events);
  // One acquisition from InitHardware to its summary, as qorhost acquire runs it. sink (optional)
  // receives every sample beside the files.
  static SHostResult Acquire(const SAcquisitionRequest& request, IAcquisitionEvents& events,
                             ISampleSink* sink = nullptr);
  // The HTML report of an earlier acquisition's CSV.
  static SHostResult Report(const SReportRequest& request, SReportOutcome& outcome);
};
