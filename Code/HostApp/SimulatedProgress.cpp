/*
 * Turns the simulated seconds handed to Update into a status line, at most one per interval of
 * real time. Update compares the steady clock with m_nextShow and returns early when nothing is
 * due; otherwise Line builds the text from the real time since construction. m_drawnLength
 * remembers what stands on the terminal, which both the next redraw and Clear need to blank it.
 */
#include "SimulatedProgress.h"

#include <cstdio>

namespace {

constexpr std::chrono::milliseconds kLiveInterval(200);
constexpr std::chrono::seconds kPlainInterval(5);

// "12345x", "2.5x", "0.31x": whole from 10 on, two significant digits below, so that a run slower
// than real time does not read "0x".
std::string SpeedText(double speed) {
  char text[32];
  // The limit is 9.95 because "%.2g" would round more to "10" and from 99.5 on switch to
  // exponents: 12345 would read "1.2e+04x". So 9.94 gives "9.9x" and 9.96 gives "10x".
  std::snprintf(text, sizeof text, speed >= 9.95 ? "%.0fx" : "%.2gx", speed);
  return text;
}

}  // namespace

CSimulatedProgress::CSimulatedProgress(std::ostream& out, bool live, double totalSeconds)
    : m_out(out),
      m_live(live),
      m_total(totalSeconds),
      m_begin(std::chrono::steady_clock::now()),
      m_nextShow(m_begin + (live ? std::chrono::steady_clock::duration(kLiveInterval) : kPlainInterval)) {}

void CSimulatedProgress::Update(double simulatedSeconds) {
  const auto now = std::chrono::steady_clock::now();
  if (now < m_nextShow) return;
  // Counted from now, not from the missed due time, so a long pause is followed by one line
  // instead of a burst.
  m_nextShow = now + (m_live ? std::chrono::steady_clock::duration(kLiveInterval) : kPlainInterval);
  const std::string line = Line(simulatedSeconds);
  if (m_live) {
    // A shorter line must cover what the longer one before it left on the terminal.
    const std::size_t padding = m_drawnLength > line.size() ? m_drawnLength - line.size() : 0;
    m_out << '\r' << line << std::string(padding, ' ') << std::flush;
    m_drawnLength = line.size();
  } else {
    m_out << line << "\n" << std::flush;
  }
}

void CSimulatedProgress::Clear() {
  if (!m_live || m_drawnLength == 0) return;
  m_out << '\r' << std::string(m_drawnLength, ' ') << '\r' << std::flush;
  m_drawnLength = 0;
  // Makes the line due at once, so the next Update brings it back without waiting out the
  // interval.
  m_nextShow = std::chrono::steady_clock::now();
}

double CSimulatedProgress::RealSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_begin).count();
}

std::string CSimulatedProgress::Line(double simulatedSeconds) const {
  const double real = RealSeconds();
  const double speed = real > 0.0 ? simulatedSeconds / real : 0.0;
  char text[160];
  if (speed > 0.0) {
    // With 1200 s of 3600 s done in 2 s the speed is 600, which leaves 2400 / 600 = 4 s. A run
    // past its total would give a negative rest, printed as 0.
    const double left = (m_total - simulatedSeconds) / speed;
    std::snprintf(text, sizeof text, "Simulated %.1f s of %.1f s, %s real time, about %.1f s to go", simulatedSeconds,
                  m_total, SpeedText(speed).c_str(), left > 0.0 ? left : 0.0);
  } else {
    std::snprintf(text, sizeof text, "Simulated %.1f s of %.1f s", simulatedSeconds, m_total);
  }
  return text;
}

std::string CSimulatedProgress::Outcome(double simulatedSeconds) const {
  const double real = RealSeconds();
  char text[160];
  if (real > 0.0) {
    std::snprintf(text, sizeof text, "%.1f s in %.2f s (%s real time)", simulatedSeconds, real,
                  SpeedText(simulatedSeconds / real).c_str());
  } else {
    std::snprintf(text, sizeof text, "%.1f s", simulatedSeconds);
  }
  return text;
}
