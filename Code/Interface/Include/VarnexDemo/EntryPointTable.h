// The module's exported entry points as a host holds them: plain, undecorated names, the stdcall
// convention, a 32-bit result each; arguments the plug-in does not use are declared all the same, one
// 32-bit word each. The plug-in checks its definitions against these types, hosts look them up by
// name through the same table.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/WinApi.h"
#include "VarnexDemo/HostCallbacks.h"

typedef HRESULT(QOR_STDCALL* INIT_DRIVER)(uint32_t, const WCHAR*, uint32_t);
typedef HRESULT(QOR_STDCALL* ONE_ARGUMENT_ENTRY)(uint32_t);
typedef HRESULT(QOR_STDCALL* SET_CALLBACKS)(DATA_CALLBACK, uint32_t, PROGRESS_CALLBACK, uint32_t);
typedef HRESULT(QOR_STDCALL* HARDWARE_STEP)(const WCHAR*, uint32_t);
typedef HRESULT(QOR_STDCALL* FOUR_ARGUMENT_ENTRY)(uint32_t, uint32_t, uint32_t, uint32_t);
typedef HRESULT(QOR_STDCALL* SET_PACKET_VALUE)(uint32_t, uint32_t, uint32_t, uint16_t, const void*);

// Every entry point, by exported name and type: ENTRY(name, type) once per row.
#define VARNEXDEMO_ENTRY_POINTS(ENTRY)       \
  ENTRY(InitDriver, INIT_DRIVER)             \
  ENTRY(ExitDriver, ONE_ARGUMENT_ENTRY)      \
  ENTRY(SetCallbacks, SET_CALLBACKS)         \
  ENTRY(DetectHardware, HARDWARE_STEP)       \
  ENTRY(InitHardware, HARDWARE_STEP)         \
  ENTRY(ResetHardware, HARDWARE_STEP)        \
  ENTRY(SyncHardware, HARDWARE_STEP)         \
  ENTRY(PrepareAcquisition, ONE_ARGUMENT_ENTRY) \
  ENTRY(StartAcquisition, ONE_ARGUMENT_ENTRY) \
  ENTRY(StopAcquisition, ONE_ARGUMENT_ENTRY) \
  ENTRY(FinishAcquisition, ONE_ARGUMENT_ENTRY) \
  ENTRY(GetPacketValue, FOUR_ARGUMENT_ENTRY) \
  ENTRY(SetPacketValue, SET_PACKET_VALUE)    \
  ENTRY(ExecuteCommand, FOUR_ARGUMENT_ENTRY)

// The entry points of one loaded module; null until found.
struct SVarnexDemoEntryPoints {
#define VARNEXDEMO_ENTRY_MEMBER(name, type) type name = nullptr;
  VARNEXDEMO_ENTRY_POINTS(VARNEXDEMO_ENTRY_MEMBER)
#undef VARNEXDEMO_ENTRY_MEMBER

  // Looks every entry point up by its name through module.Find<type>(name) (CDynamicModule or alike).
  // Returns the names not found, comma-separated; empty when the module exports them all.
  template <class Module>
  std::string Find(const Module& module) {
    std::string missing;
    const auto note = [&missing](bool found, const char* name) {
      if (!found) missing += missing.empty() ? name : std::string(", ") + name;
    };
#define VARNEXDEMO_ENTRY_FIND(name, type)                       \
  name = module.template Find<type>(#name);                    \
  note(name != nullptr, #name);
    VARNEXDEMO_ENTRY_POINTS(VARNEXDEMO_ENTRY_FIND)
#undef VARNEXDEMO_ENTRY_FIND
    return missing;
  }
};
