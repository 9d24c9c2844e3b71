/*
 * Loads a plug-in module and forwards each call to the entry points found in it, handing most
 * results back as raw HRESULTs for the caller to judge; only construction throws. Samples and
 * progress texts come back through two free functions, which reach their receivers through
 * file-wide pointers, so a second driver would redirect the first one's callbacks. An acquisition
 * runs PrepareAcquisition, StartAcquisition, StopAcquisition, FinishAcquisition, and the sink is
 * set by the first and cleared by the third.
 */
#include "ModuleDriver.h"

#include <atomic>

#include "HostError.h"
#include "HostText.h"
#include "ResultCode.h"
#include "VarnexDemo/EntryPointTable.h"

struct CModuleDriver::SEntryPoints : SVarnexDemoEntryPoints {};

namespace {

// The handle qorhost gives the driver; the driver hands it back with every progress report.
constexpr uint32_t kHostHandle = 1;

// The callbacks carry no context of qorhost's, so they reach their sinks through these. The data sink
// is read on the timer threads.
std::atomic<IDataSink*> g_dataSink{nullptr};
IProgressSink* g_progressSink = nullptr;
bool (*g_stopRequested)() = nullptr;

// Runs on the module's threads: the acquire load pairs with the release stores below, so a sink
// seen here is fully constructed. Without a sink, a time stamp or a value the sample is dropped,
// and the answer is still 0.
int32_t QOR_CDECL OnData(uint32_t packetId, int32_t, const int64_t* timeStamp, int32_t, const void* value) {
  IDataSink* sink = g_dataSink.load(std::memory_order_acquire);
  if (sink != nullptr && timeStamp != nullptr && value != nullptr) sink->OnData(packetId, *timeStamp, value);
  return 0;
}

int32_t QOR_CDECL OnProgress(uint32_t, const WCHAR* text) {
  // Nothing may be thrown into the module.
  try {
    if (g_progressSink != nullptr) g_progressSink->OnProgress(CHostText::ToUtf8(text));
  } catch (...) {
  }
  // Reached even when there is no sink or the sink threw, so a stop request still gets through.
  return g_stopRequested != nullptr && g_stopRequested() ? PROGRESS_ANSWER_STOP : 0;
}

[[noreturn]] void FailStep(const char* entry, HRESULT result) {
  throw CHostError(EExitCode::Failure, std::string(entry) + " failed with " + CResultCode::Format(result));
}

}  // namespace

CModuleDriver::CModuleDriver(const std::string& modulePath) : m_entry(new SEntryPoints) {
  if (!m_module.Load(modulePath)) throw CHostError(EExitCode::Failure, "loading the module failed: " + CHostText::Escaped(m_module.Error()));
  FindEntryPoints(modulePath);
  const CHostText::String hostName = CHostText::FromUtf8("qorhost");
  const HRESULT started = m_entry->InitDriver(kHostHandle, hostName.c_str(), 0);
  if (FAILED(started)) FailStep("InitDriver", started);
  m_driverStarted = true;
  const HRESULT registered = m_entry->SetCallbacks(&OnData, 0, &OnProgress, 0);
  if (FAILED(registered)) {
    // The destructor does not run for a constructor that throws.
    m_entry->ExitDriver(0);
    FailStep("SetCallbacks", registered);
  }
}

CModuleDriver::~CModuleDriver() {
  // Stopping must precede ExitDriver, and both run while the module is still loaded: m_module is
  // destroyed only after this body.
  if (m_acquisitionStarted) StopAcquisition();
  if (m_driverStarted) m_entry->ExitDriver(0);
  g_progressSink = nullptr;
  g_stopRequested = nullptr;
}

void CModuleDriver::FindEntryPoints(const std::string& modulePath) {
  const std::string missing = m_entry->Find(m_module);
  if (!missing.empty()) {
    throw CHostError(EExitCode::Failure,
                     "loading the module failed: " + CHostText::Escaped(modulePath) + " does not export " + missing + " (not a driver module?)");
  }
}

void CModuleDriver::SetProgressSink(IProgressSink* sink) { g_progressSink = sink; }

void CModuleDriver::SetStopQuery(bool (*stopRequested)()) { g_stopRequested = stopRequested; }

HRESULT CModuleDriver::RunStep(EHardwareStep step, const std::string& configurationPath) {
  const CHostText::String path = CHostText::FromUtf8(configurationPath);
  // Indexed by EHardwareStep, so the order must match the enum: Init is 1 and picks InitHardware.
  // EntryNameOf relies on the same order.
  HARDWARE_STEP entries[] = {m_entry->DetectHardware, m_entry->InitHardware, m_entry->ResetHardware,
                             m_entry->SyncHardware};
  return entries[static_cast<int>(step)](path.c_str(), 0);
}

const char* CModuleDriver::EntryNameOf(EHardwareStep step) {
  constexpr const char* kNames[] = {"DetectHardware", "InitHardware", "ResetHardware", "SyncHardware"};
  return kNames[static_cast<int>(step)];
}

bool CModuleDriver::StepFailed(EHardwareStep step, HRESULT result) {
  // FAILED tests for negative values only, so a DetectHardware result of 1 would pass as success;
  // hence the comparison with S_OK.
  return step == EHardwareStep::Detect ? result != S_OK : FAILED(result);
}

bool CModuleDriver::StepStoppedOnRequest(HRESULT result) { return result == PROGRESS_ANSWER_STOP; }

HRESULT CModuleDriver::PrepareAcquisition(IDataSink& sink) {
  // Set before the call, so that a sample delivered during it already finds its sink; a failed
  // call takes it back.
  g_dataSink.store(&sink, std::memory_order_release);
  const HRESULT result = m_entry->PrepareAcquisition(0);
  if (FAILED(result)) g_dataSink.store(nullptr, std::memory_order_release);
  return result;
}

HRESULT CModuleDriver::StartAcquisition() {
  // Set before the call and kept if it fails, so the destructor also stops an acquisition whose
  // start failed.
  m_acquisitionStarted = true;
  return m_entry->StartAcquisition(0);
}

HRESULT CModuleDriver::StopAcquisition() {
  const HRESULT result = m_entry->StopAcquisition(0);
  // The module's timers have stopped: no sample arrives any more.
  m_acquisitionStarted = false;
  g_dataSink.store(nullptr, std::memory_order_release);
  return result;
}

HRESULT CModuleDriver::FinishAcquisition() { return m_entry->FinishAcquisition(0); }

HRESULT CModuleDriver::SetPacketValue(uint32_t packetId, const std::vector<uint8_t>& bytes) {
  // The length travels as 16 bits, so bytes must hold at most 65535 elements.
  return m_entry->SetPacketValue(packetId, 0, 0, static_cast<uint16_t>(bytes.size()), bytes.data());
}
