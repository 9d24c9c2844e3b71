// A text parameter of a node, read once and owned until the object ends: the host library allocates
// the text of a VT_BSTR read, and CStringTool::FreeString releases it.
#pragma once

#include <cstdint>

#include "Driver/HostContract.h"

class CParameterText {
 public:
  // Reads the named parameter with the VARIANT type preset to VT_BSTR. A failed read (missing name,
  // a value that is not text) leaves the object empty: IsRead() false.
  CParameterText(const CQorNode& node, const WCHAR* name) {
    VARIANT value{};
    value.vt = VT_BSTR;
    if (SUCCEEDED(node.ReadParameter(name, &value))) m_text = value.bstrVal;
    m_read = m_text != nullptr;
  }
  ~CParameterText() { CStringTool::FreeString(m_text); }
  CParameterText(const CParameterText&) = delete;
  CParameterText& operator=(const CParameterText&) = delete;

  bool IsRead() const { return m_read; }
  // The zero-terminated text; null when not read.
  const WCHAR* Text() const { return m_text; }
  // Characters before the terminator.
  uint32_t Length() const { return CStringTool::GetStringLength(m_text); }

 private:
  WCHAR* m_text = nullptr;
  bool m_read = false;
};
