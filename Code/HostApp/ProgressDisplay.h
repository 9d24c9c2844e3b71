// CProgressDisplay: shows the progress texts of a hardware step as they arrive, with the time that
// has passed since the step began. On a terminal the line of the latest text is redrawn with the
// growing time while the step waits; in a file or pipe every text is one plain line. Either way every
// text and the step's outcome end up on lines of their own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

class CProgressDisplay {
 public:
  CProgressDisplay(std::FILE* out, bool live);
  CProgressDisplay(const CProgressDisplay&) = delete;
  CProgressDisplay& operator=(const CProgressDisplay&) = delete;
  ~CProgressDisplay();

  void BeginStep(const std::string& entryName);
  void OnProgress(const std::string& text);
  // Ends the step's line: "done" or the failure's text.
  void EndStep(const std::string& outcome);

 private:
  void Redraw();
  void Tick();
  std::string Elapsed() const;

  std::FILE* m_out;
  const bool m_live;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::thread m_ticker;
  bool m_stepRunning = false;
  bool m_ending = false;
  bool m_hasText = false;  // the live line shows a progress text, not only the step's name
  std::string m_entryName;
  std::string m_text;
  std::size_t m_drawnLength = 0;
  std::chrono::steady_clock::time_point m_begin;
};
