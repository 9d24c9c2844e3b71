#include "ProgressDisplay.h"

namespace {

// How often the live line shows the new elapsed time.
constexpr std::chrono::milliseconds kRedrawInterval(100);

}  // namespace

CProgressDisplay::CProgressDisplay(std::FILE* out, bool live) : m_out(out), m_live(live) {
  if (m_live) m_ticker = std::thread(&CProgressDisplay::Tick, this);
}

CProgressDisplay::~CProgressDisplay() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ending = true;
  }
  m_wake.notify_all();
  if (m_ticker.joinable()) m_ticker.join();
}

void CProgressDisplay::BeginStep(const std::string& entryName) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entryName = entryName;
  m_text = entryName;
  m_begin = std::chrono::steady_clock::now();
  m_stepRunning = true;
  m_hasText = false;
  m_drawnLength = 0;
  if (m_live) Redraw();
}

void CProgressDisplay::OnProgress(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_live) {
    // The text before keeps its line, with the time it lasted; the bare step name gives way.
    if (m_hasText) {
      Redraw();
      std::fputc('\n', m_out);
      m_drawnLength = 0;
    }
    m_text = m_entryName + ": " + text;
    m_hasText = true;
    Redraw();
  } else {
    m_text = m_entryName + ": " + text;
    std::fprintf(m_out, "[%s] %s\n", Elapsed().c_str(), m_text.c_str());
    std::fflush(m_out);
  }
}

void CProgressDisplay::EndStep(const std::string& outcome) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_live && m_hasText) {
    Redraw();
    std::fputc('\n', m_out);
    m_drawnLength = 0;
  }
  m_text = m_entryName + ": " + outcome;
  if (m_live) {
    Redraw();
    std::fputc('\n', m_out);
  } else {
    std::fprintf(m_out, "[%s] %s\n", Elapsed().c_str(), m_text.c_str());
  }
  std::fflush(m_out);
  m_stepRunning = false;
}

// Called with the mutex held.
void CProgressDisplay::Redraw() {
  std::string line = "[" + Elapsed() + "] " + m_text;
  const std::size_t length = line.size();
  // A shorter line must cover what the longer one before it left on the terminal.
  if (length < m_drawnLength) line.append(m_drawnLength - length, ' ');
  std::fprintf(m_out, "\r%s", line.c_str());
  std::fflush(m_out);
  m_drawnLength = length;
}

void CProgressDisplay::Tick() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_ending) {
    m_wake.wait_for(lock, kRedrawInterval);
    if (m_stepRunning && !m_ending) Redraw();
  }
}

std::string CProgressDisplay::Elapsed() const {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_begin).count();
  char text[32];
  std::snprintf(text, sizeof text, "%5.1f s", seconds);
  return text;
}
