#include "StepView.h"

#include <iostream>

#include "HostPlatform.h"

CStepView::CStepView(std::FILE* out) : m_out(out), m_display(out, CHostPlatform::IsTerminal(out)) {}

void CStepView::OnStepBegin(const std::string& entryName) {
  // What was printed through std::cout before comes first.
  std::cout << std::flush;
  m_display.BeginStep(entryName);
}

void CStepView::OnStepText(const std::string& text) { m_display.OnProgress(text); }

void CStepView::OnStepEnd(const std::string& outcome) { m_display.EndStep(outcome); }

void CStepView::OnStepNote(const std::string& text) {
  std::fprintf(m_out, "%s\n", text.c_str());
  std::fflush(m_out);
}

int CStepView::StopSignal() { return CHostPlatform::StopSignal(); }
