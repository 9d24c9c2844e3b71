// The exported entry points stay thin: each hands over to the part of the plug-in that does the work.
// No exception leaves the module; one that would is reported as E_FAIL.
#include "Driver/EntryPoints.h"

#include "Driver/AcquisitionControl.h"
#include "Driver/DriverState.h"
#include "Driver/HardwareSteps.h"

namespace {

constexpr WCHAR kTraceSource[] = QOR_TEXT("VarnexDemo");
constexpr WCHAR kTraceVersion[] = QOR_TEXT("Diagnostics-Version: 01.05.00.57512");

template <class Work>
HRESULT Guarded(Work work) noexcept {
  try {
    return work();
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace

VARNEXDEMO_ENTRY InitDriver(uint32_t hostHandle, const WCHAR* hostName, uint32_t /*reserved*/) {
  return Guarded([&] {
    g_driverHandle = hostHandle;
    if (FAILED(CQorNode::InitLibrary(hostName))) return E_FAIL;
    CQorConfiguration::TraceInformation(kTraceSource, kTraceVersion);
    return S_OK;
  });
}

VARNEXDEMO_ENTRY ExitDriver(uint32_t /*reserved*/) {
  return Guarded([] {
    g_configuration.Clear();
    return CQorNode::ExitLibrary();
  });
}

VARNEXDEMO_ENTRY SetCallbacks(DATA_CALLBACK dataCallback, uint32_t /*reserved1*/, PROGRESS_CALLBACK progressCallback,
                              uint32_t /*reserved2*/) {
  DataCallback.store(dataCallback, std::memory_order_release);
  ProgressCallback.store(progressCallback, std::memory_order_release);
  return S_OK;
}

VARNEXDEMO_ENTRY DetectHardware(const WCHAR* path, uint32_t /*reserved*/) {
  return Guarded([&] { return CHardwareSteps::Detect(path); });
}

VARNEXDEMO_ENTRY InitHardware(const WCHAR* path, uint32_t /*reserved*/) {
  return Guarded([&] { return CHardwareSteps::Run(HardwareStep::Init, path); });
}

VARNEXDEMO_ENTRY ResetHardware(const WCHAR* path, uint32_t /*reserved*/) {
  return Guarded([&] { return CHardwareSteps::Run(HardwareStep::Reset, path); });
}

VARNEXDEMO_ENTRY SyncHardware(const WCHAR* path, uint32_t /*reserved*/) {
  return Guarded([&] { return CHardwareSteps::Run(HardwareStep::Sync, path); });
}

VARNEXDEMO_ENTRY PrepareAcquisition(uint32_t /*reserved*/) {
  return Guarded([] { return CAcquisitionControl::Prepare(g_configuration); });
}

VARNEXDEMO_ENTRY StartAcquisition(uint32_t /*reserved*/) {
  return Guarded([] { return CAcquisitionControl::Start(g_configuration); });
}

VARNEXDEMO_ENTRY StopAcquisition(uint32_t /*reserved*/) {
  Guarded([] {
    CAcquisitionControl::Stop(g_configuration);
    return S_OK;
  });
  return S_OK;
}

VARNEXDEMO_ENTRY FinishAcquisition(uint32_t /*reserved*/) { return S_OK; }

VARNEXDEMO_ENTRY GetPacketValue(uint32_t, uint32_t, uint32_t, uint32_t) { return E_FAIL; }

VARNEXDEMO_ENTRY SetPacketValue(uint32_t packetId, uint32_t /*reserved1*/, uint32_t /*reserved2*/, uint16_t length,
                                const void* data) {
  return Guarded([&] { return CAcquisitionControl::SetPacketValue(g_configuration, packetId, length, data); });
}

VARNEXDEMO_ENTRY ExecuteCommand(uint32_t, uint32_t, uint32_t, uint32_t) { return E_FAIL; }

// Each definition converts to the type under which hosts look it up: a changed argument list or
// calling convention does not compile.
namespace {
#define VARNEXDEMO_ENTRY_CHECK(name, type) [[maybe_unused]] constexpr type kDefined##name = &name;
VARNEXDEMO_ENTRY_POINTS(VARNEXDEMO_ENTRY_CHECK)
#undef VARNEXDEMO_ENTRY_CHECK
}  // namespace
