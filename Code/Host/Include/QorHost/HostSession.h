// CHostSession: an acquisition that its face steps through: Start runs InitHardware, prepares and
// starts the acquisition; Advance lets it run for a time (in simulated time by driving the clock, in
// real time by waiting), with the request's writes made when their time comes; Write sets an output
// channel at once; End stops and finishes it, commits the outputs and reports the summary. Samples
// reach the outputs and the sink as the session runs, from the core's writer thread; Advance returns
// once every sample delivered until then has reached them. Start, Advance(request.seconds) and End
// are the run of CHostCore::Acquire, with a stop from another thread.
//
// Threads: every call but RequestStop on the thread that started the session. RequestStop, from any
// thread, ends a running Advance as a stop signal ends qorhost acquire, and makes the later ones
// return at once; End then finishes the files with what was delivered.
#pragma once

#include <memory>
#include <vector>

#include "QorHost/HostEvents.h"
#include "QorHost/HostRequest.h"
#include "QorHost/HostResult.h"
#include "QorHost/SampleSink.h"

class CAcquisition;

class CHostSession {
 public:
  // events and sink (optional) must outlive the session.
  CHostSession(const SAcquisitionRequest& request, IAcquisitionEvents& events, ISampleSink* sink = nullptr);
  CHostSession(const CHostSession&) = delete;
  CHostSession& operator=(const CHostSession&) = delete;
  // Ends a session that was started and not ended, as End does, and drops its result.
  ~CHostSession();

  SHostResult Start();
  // seconds >= 0 of the acquisition's time, from where the last Advance ended.
  SHostResult Advance(double seconds);
  // Runs until the acquisition's time reaches seconds since its origin (at once when it has), so
  // that steps of a run end where one Advance of the whole would.
  SHostResult AdvanceUntil(double seconds);
  // SetPacketValue now; a refused write is the result's failure.
  SHostResult Write(uint32_t channelId, const std::vector<uint8_t>& bytes);
  // signal: what a face's message names (SIGINT for Ctrl-C and a KeyboardInterrupt).
  void RequestStop(int signal);
  SHostResult End();

  // Valid once Start succeeded: the channels, sorted by identifier (the sink's channel indexes).
  const std::vector<SChannelRow>& Channels() const { return m_channels; }
  // Seconds of the acquisition's time since its origin where the last Advance was to end.
  double Elapsed() const;
  // Why the last Advance stopped: Complete, or the stop that ends the session (Signal, WriteFailed).
  ERunEnd RunEnd() const;
  bool Started() const { return m_started; }
  bool Ended() const { return m_ended; }

 private:
  // Throws CHostError (usage) unless the session was started and has not ended.
  void RequireRunning(const char* call) const;

  std::unique_ptr<CAcquisition> m_acquisition;
  std::vector<SChannelRow> m_channels;
  const bool m_simulated;
  double m_elapsed = 0.0;
  bool m_started = false;
  bool m_ended = false;
};
