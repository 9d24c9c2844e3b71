/*
 * Gives each hardware step a CProgressDisplay of its own, made at its begin and destroyed at its
 * end; texts and ends outside a step are ignored, while notes are printed at any time.
 */
#include "StepView.h"

#include <iostream>

#include "HostPlatform.h"

CStepView::CStepView(std::FILE* out) : m_out(out) {}

void CStepView::OnStepBegin(const std::string& entryName) {
  // What was printed through std::cout before comes first.
  std::cout << std::flush;
  // The terminal check is made anew for each step and decides between redrawing and plain lines.
  m_display.reset(new CProgressDisplay(m_out, CHostPlatform::IsTerminal(m_out)));
  m_display->BeginStep(entryName);
}

void CStepView::OnStepText(const std::string& text) {
  if (m_display) m_display->OnProgress(text);
}

void CStepView::OnStepEnd(const std::string& outcome) {
  if (!m_display) return;
  m_display->EndStep(outcome);
  m_display.reset();
}

void CStepView::OnStepNote(const std::string& text) {
  std::fprintf(m_out, "%s\n", text.c_str());
  std::fflush(m_out);
}

int CStepView::StopSignal() { return CHostPlatform::StopSignal(); }
