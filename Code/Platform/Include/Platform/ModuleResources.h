// A module's own handle and its entry at load time.
//
// PlatformThisModule() gives the handle of the module whose code calls it (the DLL or program it was
// compiled into): on Windows its HMODULE, elsewhere the string table that the build generated from the
// module's resource script (platform_add_resources in cmake/PlatformResources.cmake).
//
// PLATFORM_DEFINE_MODULE_ENTRY(onAttach) defines the module's entry: on Windows DllMain, which calls
// onAttach(instance) at process attach and returns TRUE for every reason; elsewhere a static object
// whose construction calls onAttach(PlatformThisModule()) while the module is loaded. Place it after
// the definitions of the objects that must exist before onAttach runs, in the same source file:
// within one file, objects are constructed in the order of their definitions.
#pragma once

#include "Platform/WinApi.h"

#ifdef _WIN32

inline HINSTANCE PlatformThisModule() {
  static const char anchor = 0;
  HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&anchor), &module);
  return module;
}

#  define PLATFORM_DEFINE_MODULE_ENTRY(onAttach)                                       \
    extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {         \
      if (reason == DLL_PROCESS_ATTACH) onAttach(instance);                            \
      return TRUE;                                                                     \
    }

#else

// One text of a module's string table, as the resource script declares it.
struct PlatformStringResource {
  uint32_t id;
  uint16_t language;
  const WCHAR* text;
};

struct PlatformModuleResources {
  const PlatformStringResource* strings;
  uint32_t count;
};

// Generated per module (hidden, so that every module resolves its own).
extern "C" __attribute__((visibility("hidden"))) const PlatformModuleResources PlatformModuleResourcesOfThisModule;

inline HINSTANCE PlatformThisModule() { return &PlatformModuleResourcesOfThisModule; }

#  define PLATFORM_DEFINE_MODULE_ENTRY(onAttach)                                       \
    namespace {                                                                        \
    struct PlatformModuleEntry {                                                       \
      PlatformModuleEntry() { onAttach(PlatformThisModule()); }                        \
    };                                                                                 \
    const PlatformModuleEntry platformModuleEntry;                                     \
    }

#endif
