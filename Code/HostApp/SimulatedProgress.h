// CSimulatedProgress: the progress of an acquisition in simulated time, on the thread that drives the
// clock: the simulated seconds done of the whole, the speed against real time and an estimate of the
// real time still to go. On a terminal one line is redrawn a few times a second; in a file or pipe a
// plain line appears every few seconds (of real time: simulated seconds pass far too fast to pace
// the lines). Used by the main thread only.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

class CSimulatedProgress {
 public:
  CSimulatedProgress(std::ostream& out, bool live, double totalSeconds);
  CSimulatedProgress(const CSimulatedProgress&) = delete;
  CSimulatedProgress& operator=(const CSimulatedProgress&) = delete;

  // simulatedSeconds: how far the run has come. Cheap when it shows nothing.
  void Update(double simulatedSeconds);
  // Clears the live line, so that the next text starts at the line's beginning; redrawn at the next
  // update that is due.
  void Clear();

  double RealSeconds() const;
  // "3600.0 s in 2.41 s (1494x real time)": the simulated time, the real time it took.
  std::string Outcome(double simulatedSeconds) const;

 private:
  std::string Line(double simulatedSeconds) const;

  std::ostream& m_out;
  const bool m_live;
  const double m_total;
  const std::chrono::steady_clock::time_point m_begin;
  std::chrono::steady_clock::time_point m_nextShow;
  std::size_t m_drawnLength = 0;
};
