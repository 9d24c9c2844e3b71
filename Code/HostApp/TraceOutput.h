// CTraceOutput: while it lives, the host library's trace lines (those the plug-in writes among them)
// go to standard error.
#pragma once

class CTraceOutput {
 public:
  CTraceOutput();
  CTraceOutput(const CTraceOutput&) = delete;
  CTraceOutput& operator=(const CTraceOutput&) = delete;
  ~CTraceOutput();
};
