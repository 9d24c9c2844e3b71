// CFileHandle: owns one Windows file handle (CreateFileW) and closes it with CloseHandle when it is
// replaced or the object ends. INVALID_HANDLE_VALUE stands for "no file"; it is never closed.
#pragma once

#include "Platform/WinApi.h"

class CFileHandle {
 public:
  CFileHandle() = default;
  explicit CFileHandle(HANDLE handle) : m_handle(handle) {}
  ~CFileHandle() { Close(); }
  CFileHandle(const CFileHandle&) = delete;
  CFileHandle& operator=(const CFileHandle&) = delete;
  CFileHandle(CFileHandle&& other) noexcept : m_handle(other.Release()) {}
  CFileHandle& operator=(CFileHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  HANDLE Get() const { return m_handle; }
  bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }

  // Closes the handle held so far (unless it is the invalid handle value) and takes the new one.
  void Reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (handle == m_handle) return;
    Close();
    m_handle = handle;
  }
  // Gives the handle up without closing it.
  HANDLE Release() {
    const HANDLE handle = m_handle;
    m_handle = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  void Close() {
    if (m_handle != INVALID_HANDLE_VALUE) ::CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
  }

  HANDLE m_handle = INVALID_HANDLE_VALUE;
};
