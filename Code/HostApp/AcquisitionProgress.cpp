#include "AcquisitionProgress.h"

#include <cmath>
#include <cstdio>

namespace {

// A live line is redrawn at most this often (in seconds of the acquisition).
constexpr double kLiveInterval = 0.2;
// A plain line is printed at most this often.
constexpr double kPlainInterval = 1.0;

}  // namespace

CAcquisitionProgress::CAcquisitionProgress(std::ostream& out, bool live, double totalSeconds)
    : m_out(out), m_live(live), m_totalSeconds(totalSeconds), m_nextLine(live ? 0.0 : kPlainInterval) {}

std::string CAcquisitionProgress::Line(double elapsedSeconds, double totalSeconds, uint64_t delivered,
                                       uint64_t notWritten) {
  char text[160];
  std::snprintf(text, sizeof text, "Acquired %.0f of %g s: %llu samples delivered, %llu not written",
                std::floor(elapsedSeconds), totalSeconds, static_cast<unsigned long long>(delivered),
                static_cast<unsigned long long>(notWritten));
  return text;
}

void CAcquisitionProgress::Update(double elapsedSeconds, uint64_t delivered, uint64_t notWritten) {
  if (elapsedSeconds < m_nextLine) return;
  const std::string line = Line(elapsedSeconds, m_totalSeconds, delivered, notWritten);
  if (m_live) {
    m_nextLine = elapsedSeconds + kLiveInterval;
    const std::size_t padding = m_drawnLength > line.size() ? m_drawnLength - line.size() : 0;
    m_out << '\r' << line << std::string(padding, ' ') << std::flush;
    m_drawnLength = line.size();
    return;
  }
  // Due at whole seconds, however late the main thread looked.
  m_nextLine = (std::floor(elapsedSeconds / kPlainInterval) + 1.0) * kPlainInterval;
  m_out << line << "\n" << std::flush;
}

void CAcquisitionProgress::Clear() {
  if (!m_live || m_drawnLength == 0) return;
  m_out << '\r' << std::string(m_drawnLength, ' ') << '\r' << std::flush;
  m_drawnLength = 0;
  // Redrawn at the next update.
  m_nextLine = 0.0;
}
