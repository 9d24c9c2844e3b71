// CAcquisitionProgress: the progress of a running acquisition: seconds elapsed of the total, samples
// delivered and samples not written. On a terminal one live line is redrawn at every update; in a
// file or pipe a plain line is printed at most once a second. Used by the main thread only.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

class CAcquisitionProgress {
 public:
  CAcquisitionProgress(std::ostream& out, bool live, double totalSeconds);

  // Called as often as the main thread looks; prints only when a line is due.
  void Update(double elapsedSeconds, uint64_t delivered, uint64_t notWritten);
  // The elapsed seconds at which the next line is due: the waiting thread need not look before.
  double NextUpdate() const { return m_nextLine; }
  // Clears the live line, so that the next text starts at the line's beginning.
  void Clear();

  // "Acquired 2 of 5 s: 3001 samples delivered, 0 not written".
  static std::string Line(double elapsedSeconds, double totalSeconds, uint64_t delivered, uint64_t notWritten);

 private:
  std::ostream& m_out;
  const bool m_live;
  const double m_totalSeconds;
  // The elapsed seconds at which the next plain line is due.
  double m_nextLine = 1.0;
  std::size_t m_drawnLength = 0;
};
