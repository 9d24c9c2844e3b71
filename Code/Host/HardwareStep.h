// CHardwareStep: one hardware step of a loaded module (DetectHardware, InitHardware, ResetHardware,
// SyncHardware), its progress texts and the stop answer going through IStepEvents. Runs on the
// calling thread; the plug-in reports its progress on that thread.
#pragma once

#include <string>

#include "ModuleDriver.h"
#include "QorHost/HostEvents.h"
#include "QorHost/HostRequest.h"

class CHardwareStep {
 public:
  // Throws CHostError when the step fails or stopped on a stop request (with that signal's exit
  // code); a step that completed although a stop was asked for tells so through OnStepNote.
  static void Run(CModuleDriver& driver, EHardwareStep step, const std::string& configuration, IStepEvents& events);
};
