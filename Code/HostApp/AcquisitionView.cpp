/*
 * Turns the events of a running acquisition into the text that a user reads. OnRunBegin makes the
 * progress objects, the progress events feed them, and the later events print lines that stay.
 * Live lines and lasting text share one stream, so the handlers for writes, the run's end, outputs
 * and the summary call ClearLines before they print. Errors, losses and warnings go to standard
 * error through stdio instead.
 */
#include "AcquisitionView.h"

#include <cmath>
#include <cstdio>
#include <iostream>

#include "HostPlatform.h"
#include "NumberText.h"
#include "TextTable.h"

namespace {

// The terminal check needs a C stream, so the C++ stream is told by its address. Whatever is not
// std::cout counts as standard error, so the view must be given one of these two.
std::FILE* FileOf(const std::ostream& out) { return &out == &std::cout ? stdout : stderr; }

}  // namespace

CAcquisitionView::CAcquisitionView(std::ostream& out) : m_out(out), m_step(FileOf(out)) {}

// Both progress pointers are null until this runs, and the simulated one stays null in a real-time
// run. The other handlers therefore test them before use.
void CAcquisitionView::OnRunBegin(const SRunBegin& begin) {
  const bool live = CHostPlatform::IsTerminal(FileOf(m_out));
  m_progress.reset(new CAcquisitionProgress(m_out, live, begin.seconds));
  if (begin.simulated) {
    m_out << "Acquiring " << CNumberText::Shortest(begin.seconds) << " s of simulated time from host tick "
          << begin.originTicks << " (Ctrl-C stops early)\n"
          << std::flush;
    m_simulatedProgress.reset(new CSimulatedProgress(m_out, live, begin.seconds));
  } else {
    m_out << "Acquiring for " << CNumberText::Shortest(begin.seconds) << " s (Ctrl-C stops early)\n" << std::flush;
  }
}

void CAcquisitionView::OnRunProgress(const SRunProgress& progress) {
  if (m_progress) m_progress->Update(progress.elapsedSeconds, progress.delivered, progress.notWritten);
}

void CAcquisitionView::OnSimulatedProgress(double simulatedSeconds) {
  if (m_simulatedProgress) m_simulatedProgress->Update(simulatedSeconds);
}

// The time is rounded to milliseconds: 0.5006 s prints as 0.501. The tick beside it is exact.
std::string CAcquisitionView::WriteText(const SWriteOutcome& write) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", write.seconds);
  return "Write " + write.what + " at " + seconds + " s (host tick " + std::to_string(write.hostTicks) +
         "): " + write.resultText;
}

void CAcquisitionView::OnWrite(const SWriteOutcome& write) {
  ClearLines();
  m_out << WriteText(write) << "\n" << std::flush;
}

void CAcquisitionView::OnSimulatedEnd(double simulatedSeconds) {
  ClearLines();
  if (m_simulatedProgress) m_out << "Simulated " << m_simulatedProgress->Outcome(simulatedSeconds) << "\n" << std::flush;
}

// The live lines are cleared for every value of why, but a line is printed only for a signal or a
// failed write.
void CAcquisitionView::OnStopped(ERunEnd why, const std::string& signalName) {
  ClearLines();
  if (why == ERunEnd::Signal) {
    m_out << "Stopped by " << signalName << "; finishing the files\n" << std::flush;
  } else if (why == ERunEnd::WriteFailed) {
    m_out << "Stopped: a write to an output file failed\n" << std::flush;
  }
}

std::string CAcquisitionView::EndText(const SOutputOutcome& output) {
  return output.knowsEnd ? ", at " + CNumberText::Shortest(output.endSeconds) + " s" : std::string();
}

// The error, if there is one, goes out before the state line, and does not replace it: a file that
// was cut short gets both.
void CAcquisitionView::OnOutput(const SOutputOutcome& output) {
  ClearLines();
  if (!output.error.empty()) std::fprintf(stderr, "qorhost acquire: %s\n", output.error.c_str());
  switch (output.state) {
    case SOutputOutcome::EState::Whole:
      m_out << "Wrote " << output.name << "\n";
      break;
    case SOutputOutcome::EState::EndsEarly:
      m_out << "Wrote " << output.name << " (it ends early" << EndText(output) << ")\n";
      break;
    case SOutputOutcome::EState::CutShort:
      m_out << "Wrote " << output.name << " (it ends early, after the last record written whole" << EndText(output)
            << ")\n";
      break;
    case SOutputOutcome::EState::Removed:
      m_out << "Removed " << output.name << ": it is of use only complete\n";
      break;
    case SOutputOutcome::EState::PartInPlace:
      m_out << "Wrote part of " << output.name << ": it is not complete\n";
      break;
  }
}

void CAcquisitionView::OnSummary(const SRunSummary& summary) {
  ClearLines();
  m_out << "Started at " << summary.startText << "\n";
  if (summary.cutShort) {
    m_out << "The summary counts to " << CNumberText::Shortest(summary.elapsedSeconds)
          << " s, the last sample written before a write failed\n";
  }
  PrintSummary(m_out, summary);
  m_out << std::flush;
}

// The time is rounded to whole milliseconds before the shortest text is made: 5.0004 s becomes
// 5000.4, then 5000, and prints as 5.
void CAcquisitionView::PrintSummary(std::ostream& out, const SRunSummary& summary) {
  out << "Summary of " << CNumberText::Shortest(std::round(summary.elapsedSeconds * 1000.0) / 1000.0)
      << (summary.simulated ? " s of simulated time" : " s") << " (times in seconds since the start):\n";
  const std::vector<std::vector<std::string>>& rows = summary.table.rows;
  // Row 0 holds the headings. Without it front() below would have nothing to refer to, so only the
  // summary line is printed.
  if (rows.empty()) return;
  CTextTable table(rows.front());
  for (std::size_t column = 0; column < summary.table.numeric.size(); ++column) {
    if (summary.table.numeric[column]) table.AlignRight(column);
  }
  for (std::size_t row = 1; row < rows.size(); ++row) table.AddRow(rows[row]);
  table.Print(out);
}

void CAcquisitionView::OnLoss(const std::string& text) { std::fprintf(stderr, "qorhost acquire: %s\n", text.c_str()); }

void CAcquisitionView::OnWarning(const std::string& text) {
  std::fprintf(stderr, "qorhost acquire: warning: %s\n", text.c_str());
}

// Clearing also makes the acquisition's line due at once, so its next update draws it again below
// the text printed in between.
void CAcquisitionView::ClearLines() {
  if (m_progress) m_progress->Clear();
  if (m_simulatedProgress) m_simulatedProgress->Clear();
}
