/*
 * Carries out the hardware steps on the shared g_configuration, blocking the calling thread during
 * the fixed waits. Init, Reset and Sync share one sequence and differ only in their table row,
 * while detection has its own order and loads before it reports.
 */
#include "Driver/HardwareSteps.h"

#include <iterator>

#include "Driver/DriverState.h"
#include "Driver/ProgressReporter.h"
#include "Resources/ResourceIds.h"

namespace {

// Waits of the demo hardware, in milliseconds.
constexpr uint32_t kWaitAfterFirstReportMs = 1000;
constexpr uint32_t kWaitAfterSecondReportMs = 1500;

// Result of a detection whose save failed.
constexpr HRESULT kDetectSaveFailed = 1;

struct HardwareStepDefinition {
  HardwareStep step;
  uint32_t firstText;
  // When false, the report is still sent but the host's answer is dropped, so Reset and Sync run
  // through to the save.
  bool honoursStop;
};

constexpr HardwareStepDefinition kHardwareSteps[] = {
    {HardwareStep::Init, IDS_INIT_FIRST, true},
    {HardwareStep::Reset, IDS_RESET_FIRST, false},
    {HardwareStep::Sync, IDS_SYNC_FIRST, false},
};

// Null for a step without a table row, which Run turns into E_FAIL before anything is reported or
// loaded.
const HardwareStepDefinition* FindStep(HardwareStep step) {
  for (const HardwareStepDefinition& definition : kHardwareSteps) {
    if (definition.step == step) return &definition;
  }
  return nullptr;
}

// True when the step honours the stop answer and the host gave it.
bool ReportAsksStop(const HardwareStepDefinition& definition, uint32_t textId) {
  const int32_t answer = CProgressReporter::Report(textId);
  return definition.honoursStop && answer == PROGRESS_ANSWER_STOP;
}

}  // namespace

HRESULT CHardwareSteps::Run(HardwareStep step, const WCHAR* path) {
  const HardwareStepDefinition* definition = FindStep(step);
  if (definition == nullptr) return E_FAIL;
  if (ReportAsksStop(*definition, definition->firstText)) return PROGRESS_ANSWER_STOP;
  CThreadTool::Sleep(kWaitAfterFirstReportMs);
  // Loading comes after the first report, so a stop answered there leaves g_configuration
  // untouched. A stop at the second report leaves the newly loaded tree in memory.
  if (FAILED(g_configuration.Load(path, VARNEXDEMO_DRIVER_ID))) return E_FAIL;
  if (ReportAsksStop(*definition, IDS_HARDWARE_SECOND)) return PROGRESS_ANSWER_STOP;
  CThreadTool::Sleep(kWaitAfterSecondReportMs);
  return g_configuration.Save(path);
}

HRESULT CHardwareSteps::Detect(const WCHAR* path) {
  if (FAILED(g_configuration.Load(path, VARNEXDEMO_DRIVER_ID))) return E_FAIL;
  CProgressReporter::Report(IDS_DETECT);
  CThreadTool::Sleep(kWaitAfterSecondReportMs);
  // Saved as far as detection got, whatever it returned.
  g_configuration.Detect();
  // The failure value 1 is positive and passes SUCCEEDED, so a caller must compare with S_OK to
  // notice an unsaved detection.
  return FAILED(g_configuration.Save(path)) ? kDetectSaveFailed : S_OK;
}
