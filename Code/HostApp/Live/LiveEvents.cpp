/*
 * Hands these events to the command line's view first, then sends the write's text to the page or
 * keeps the outcome and summary for the run's end.
 */
#include "LiveEvents.h"

#include "AcquisitionView.h"

void CLiveEvents::OnWrite(const SWriteOutcome& write) {
  m_view.OnWrite(write);
  m_server.OnWrite(CAcquisitionView::WriteText(write));
}

void CLiveEvents::OnStopped(ERunEnd why, const std::string& signalName) {
  m_view.OnStopped(why, signalName);
  // Reasons other than these two leave "complete" standing.
  if (why == ERunEnd::Signal) m_outcome = "stopped by " + signalName;
  if (why == ERunEnd::WriteFailed) m_outcome = "stopped: a write to an output file failed";
}

void CLiveEvents::OnSummary(const SRunSummary& summary) {
  m_view.OnSummary(summary);
  m_summary = summary;
  m_summaryCame = true;
}
