// CDynamicModule: a module (DLL or shared object) loaded at run time, unloaded when the object ends.
// Used by hosts and tests that load a plug-in by path.
#pragma once

#include <string>

#include "Platform/WinApi.h"

#ifndef _WIN32
#  include <dlfcn.h>
#endif

class CDynamicModule {
 public:
  CDynamicModule() = default;
  CDynamicModule(const CDynamicModule&) = delete;
  CDynamicModule& operator=(const CDynamicModule&) = delete;
  ~CDynamicModule() { Unload(); }

  // path: UTF-8. False, with Error() saying why, when the module cannot be loaded.
  bool Load(const std::string& path);
  void Unload();
  bool IsLoaded() const { return m_handle != nullptr; }
  const std::string& Error() const { return m_error; }

  // The exported function with this plain name, or null.
  template <class Function>
  Function Find(const char* name) const {
    return reinterpret_cast<Function>(FindAddress(name));
  }

 private:
  void* FindAddress(const char* name) const;

  void* m_handle = nullptr;
  std::string m_error;
};

#ifdef _WIN32

inline bool CDynamicModule::Load(const std::string& path) {
  Unload();
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring widePath(length > 0 ? static_cast<std::size_t>(length) : 1u, L'\0');
  if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &widePath[0], length);
  m_handle = reinterpret_cast<void*>(::LoadLibraryW(widePath.c_str()));
  if (m_handle == nullptr) m_error = path + ": cannot be loaded (Windows error " + std::to_string(::GetLastError()) + ")";
  return m_handle != nullptr;
}

inline void CDynamicModule::Unload() {
  if (m_handle != nullptr) ::FreeLibrary(reinterpret_cast<HMODULE>(m_handle));
  m_handle = nullptr;
}

inline void* CDynamicModule::FindAddress(const char* name) const {
  if (m_handle == nullptr) return nullptr;
  // FARPROC is a generic function pointer; the caller names the real type.
  return reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(m_handle), name));
}

#else

inline bool CDynamicModule::Load(const std::string& path) {
  Unload();
  m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_handle == nullptr) {
    const char* reason = ::dlerror();
    m_error = path + ": cannot be loaded (" + (reason != nullptr ? reason : "unknown reason") + ")";
  }
  return m_handle != nullptr;
}

inline void CDynamicModule::Unload() {
  if (m_handle != nullptr) ::dlclose(m_handle);
  m_handle = nullptr;
}

inline void* CDynamicModule::FindAddress(const char* name) const {
  return m_handle != nullptr ? ::dlsym(m_handle, name) : nullptr;
}

#endif
