#include "ResultCode.h"

#include <cstdio>

#include "RtQorApi/QorTypes.h"
#include "RtQorApi/StringTool.h"

namespace {

struct SNamedCode {
  HRESULT code;
  const char* name;
};

// 0x6001000A is the progress answer with which the host asks a hardware step to stop; InitHardware
// returns it when it stopped. 1 is what DetectHardware returns when it could not save.
constexpr SNamedCode kNames[] = {
    {static_cast<HRESULT>(0x00000000L), "S_OK"},
    {static_cast<HRESULT>(0x00000001L), "saving failed"},
    {static_cast<HRESULT>(0x6001000AL), "stopped on request"},
    {static_cast<HRESULT>(0x80004005L), "E_FAIL"},
    {static_cast<HRESULT>(0x8007000EL), "E_OUTOFMEMORY"},
    {static_cast<HRESULT>(0x80070057L), "E_INVALIDARG"},
    {QOR_E_ALREADY_STARTED, "QOR_E_ALREADY_STARTED"},
    {QOR_E_NOT_STARTED, "QOR_E_NOT_STARTED"},
    {QOR_E_NOT_FOUND, "QOR_E_NOT_FOUND"},
    {QOR_E_TYPE_MISMATCH, "QOR_E_TYPE_MISMATCH"},
    {QOR_E_FILE, "QOR_E_FILE"},
    {QOR_E_FORMAT, "QOR_E_FORMAT"},
    {QOR_E_TIMER, "QOR_E_TIMER"},
    {QOR_E_TRUNCATED, "QOR_E_TRUNCATED"},
    {QOR_E_IN_USE, "QOR_E_IN_USE"},
    {QOR_E_CHANGED, "QOR_E_CHANGED"},
    {QOR_E_READ_ONLY, "QOR_E_READ_ONLY"},
    {QOR_E_NO_IDENTIFIER, "QOR_E_NO_IDENTIFIER"},
    {QOR_E_CLOCK_BUSY, "QOR_E_CLOCK_BUSY"},
};

}  // namespace

std::string CResultCode::Format(HRESULT code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  std::string text = hex;
  for (const SNamedCode& named : kNames) {
    if (named.code == code) return text + " (" + named.name + ")";
  }
  return text;
}
