#include "TraceOutput.h"

#include <cstdio>
#include <string>

#include "HostText.h"
#include "RtQorApi/QorConfiguration.h"

namespace {

void QOR_CDECL PrintTrace(void*, const WCHAR* source, const WCHAR* text) {
  // Called by the library, possibly on any thread: nothing may be thrown back into it.
  try {
    const std::string line = "trace: " + CHostText::ToUtf8(source) + ": " + CHostText::ToUtf8(text) + "\n";
    std::fputs(line.c_str(), stderr);
  } catch (...) {
  }
}

}  // namespace

CTraceOutput::CTraceOutput() { CQorConfiguration::SetTraceSink(&PrintTrace, nullptr); }

CTraceOutput::~CTraceOutput() { CQorConfiguration::SetTraceSink(nullptr, nullptr); }
