// The contract's floor: the least a sample can cost while it keeps the scheduling contract between a
// packet and its system's timer. A floor packet has what that contract asks for and nothing else:
// the tick's catch-up loop calls a virtual Process per period; Process checks the due time, calls a
// virtual Calculate, copies the 8-byte value, reads the host's callback from its atomic pointer and
// calls it with the time stamp and the copy (the callback, BenchmarkSink::OnData, copies both into a
// ring in another translation unit), and moves the due time on by one period.
//
// The base, the catch-up loop and each Calculate live in translation units of their own, so the
// compiler sees none of the calls through: they stay a virtual Process, a virtual Calculate and an
// indirect callback, whatever the optimiser does.
//
// Single-threaded: a floor packet is made, ticked and destroyed on the benchmark's thread.
#pragma once

#include <cstdint>
#include <memory>

class CFloorPacket {
 public:
  virtual ~CFloorPacket();
  // One period when due (Calculate, hand over, advance); the due time unchanged otherwise.
  virtual int64_t Process(int64_t now);

 protected:
  explicit CFloorPacket(int64_t period, int64_t start = 0) : m_nextTimeStamp(start), m_period(period) {}
  // Computes m_value for the sample due at m_nextTimeStamp.
  virtual void Calculate() = 0;

  int64_t m_nextTimeStamp;
  const int64_t m_period;
  double m_value = 0.0;

 private:
  // The copy handed to the host, as a channel hands over its value.
  uint64_t m_sample = 0;
};

// start + increment, restarting at start when it passes end: the sawtooth channel's rule.
std::unique_ptr<CFloorPacket> MakeSawtoothFloor(int64_t period);
// amplitude * sin(t / f), t the due time in ticks, f the tick frequency: the sine channel's rule, with
// the C library's sin. Due first at start.
std::unique_ptr<CFloorPacket> MakeSineFloor(int64_t period, double ticksPerSecond, int64_t start);

// The tick of one packet: the catch-up loop of the plug-in's system, delivering every period due at now.
void FloorTick(CFloorPacket& packet, int64_t now);
