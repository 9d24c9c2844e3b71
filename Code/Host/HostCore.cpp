#include "QorHost/HostCore.h"

#include <filesystem>

#include "Acquisition.h"
#include "CsvReader.h"
#include "HardwareStep.h"
#include "HostCall.h"
#include "HostConfiguration.h"
#include "ModuleDriver.h"
#include "TreeJson.h"

#ifndef QORHOST_MODULE_FILE_NAME
#  error "QORHOST_MODULE_FILE_NAME names the plug-in module's file (set by CMake)"
#endif

namespace {

// The command that runs a step, for the messages that tell what saves the configuration.
const char* CommandNameOf(EHardwareStep step) {
  switch (step) {
    case EHardwareStep::Detect:
      return "detect";
    case EHardwareStep::Init:
      return "init";
    case EHardwareStep::Reset:
      return "reset";
    case EHardwareStep::Sync:
      return "sync";
  }
  return "?";
}

}  // namespace

std::string CHostCore::ModuleBeside(const std::string& folder) {
  return (std::filesystem::u8path(folder) / QORHOST_MODULE_FILE_NAME).u8string();
}

SHostResult CHostCore::CreateConfiguration(const std::string& path) {
  return CHostCall::Run([&] { CHostConfiguration::CreateEmpty(path); });
}

SHostResult CHostCore::Show(const std::string& path, SConfigurationTree& tree) {
  return CHostCall::Run([&] { tree = CHostConfiguration::Load(path); });
}

SHostResult CHostCore::ShowJson(const std::string& path, std::string& json) {
  return CHostCall::Run([&] { json = CTreeJson::Text(CHostConfiguration::Load(path), DriverId()); });
}

const char* CHostCore::DriverId() { return CHostConfiguration::DriverId(); }

SHostResult CHostCore::RunStep(EHardwareStep step, const std::string& configuration, const std::string& modulePath,
                               IStepEvents& events) {
  return CHostCall::Run([&] {
    // Loading the file first gives the host library's exact message for a file the step would refuse,
    // and one whose save it would refuse for its size is refused before the step's waits.
    CHostConfiguration::LoadForStep(configuration, CModuleDriver::EntryNameOf(step));
    // The step saves the file when it ends: a file it cannot save is refused before the step's wait.
    CHostConfiguration::RequireWritable(configuration, CommandNameOf(step), CModuleDriver::EntryNameOf(step));
    CModuleDriver driver(modulePath);
    CHardwareStep::Run(driver, step, configuration, events);
  });
}

SHostResult CHostCore::Acquire(const SAcquisitionRequest& request, IAcquisitionEvents& events, ISampleSink* sink) {
  return CHostCall::Run([&] { CAcquisition(request, events, sink).Run(); });
}

SHostResult CHostCore::Report(const SReportRequest& request, SReportOutcome& outcome) {
  return CHostCall::Run([&] { outcome = CCsvReader(request).Run(); });
}
