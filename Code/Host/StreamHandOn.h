// CStreamHandOn: the outputs that a reader follows while the run goes (standard output, a FIFO, a
// device: CSV, candump log, pcapng) get what their writers formatted handed on at least every
// kIntervalSeconds of real time, in whole rows and blocks, so that `tshark -i -` shows the frames as
// they come. Regular files are left to their large blocks.
//
// The writer thread asks after every sample it dispatched (AfterSample) and before it sleeps
// (BeforeSleep): a busy writer hands on when the interval has passed on the clock, an idle one at
// once, so that nothing waits in a block while the writer sleeps. The clock is the host clock in a
// real-time run (a test drives it through the host library's manual clock) and a steady clock in
// simulated time, whose host clock is not real time.
//
// Threads: the writer thread only, after the setup on the thread that made the acquisition.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "SampleWriter.h"

class CStreamHandOn {
 public:
  // The longest time in real seconds that formatted bytes of a followed output wait for the hand-on.
  static constexpr double kIntervalSeconds = 0.05;

  // A clock's reading in its own ticks.
  using ClockReading = int64_t (*)();
  // now and ticksPerSecond: the real-time clock that paces the hand-ons.
  CStreamHandOn(ClockReading now, double ticksPerSecond);

  // One more followed output: its writer (which holds a block) and its stream (an output file's).
  void Follow(ISampleWriter& writer, std::ostream& stream);
  bool Any() const { return !m_followed.empty(); }

  // After a sample went to every writer: hands on once the interval has passed since the last time.
  void AfterSample();
  // Before the writer thread sleeps: hands on what came since the last time.
  void BeforeSleep();
  // The hand-ons so far (for tests and benchmarks).
  uint64_t HandOns() const { return m_handOns; }

  // The steady clock's reading in nanoseconds, the clock of simulated runs.
  static int64_t SteadyNanoseconds();

 private:
  void HandOn();

  struct SFollowed {
    ISampleWriter* writer;
    std::ostream* stream;
  };

  std::vector<SFollowed> m_followed;
  const ClockReading m_now;
  const int64_t m_intervalTicks;
  int64_t m_lastHandOn = 0;
  bool m_started = false;
  // Samples dispatched since the last hand-on.
  bool m_pending = false;
  uint64_t m_handOns = 0;
};
