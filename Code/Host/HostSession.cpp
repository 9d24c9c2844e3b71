/*
 * Drives one acquisition from its owner's separate calls: started once, then advanced or written
 * to while it runs, and ended once. m_started and m_ended keep that order, and RequireRunning
 * refuses with a Usage error a call that comes before the start or after the end. m_elapsed holds
 * the run time asked for so far in seconds; both ways of advancing pass it to RunUntil as a point
 * in the run, not as a duration, then wait for the writer.
 */
#include "QorHost/HostSession.h"

#include <algorithm>

#include "Acquisition.h"
#include "ChannelTable.h"
#include "HostCall.h"
#include "HostError.h"
#include "RtQorApi/QorNode.h"
#include "TickRange.h"

CHostSession::CHostSession(const SAcquisitionRequest& request, IAcquisitionEvents& events, ISampleSink* sink)
    : m_acquisition(new CAcquisition(request, events, sink)), m_simulated(request.simulated) {}

CHostSession::~CHostSession() {
  // End's result is dropped here, so a caller that wants to know of a failure calls End itself.
  if (m_started && !m_ended) End();
}

SHostResult CHostSession::Start() {
  return CHostCall::Run([&] {
    if (m_started) throw CHostError(EExitCode::Usage, "the acquisition was started already");
    // Set before Begin, so a session whose start failed cannot be started again.
    m_started = true;
    try {
      m_acquisition->Begin();
    } catch (...) {
      // A start that failed has nothing to finish.
      m_ended = true;
      throw;
    }
    m_channels = CChannelTable::RowsOf(m_acquisition->Catalog());
  });
}

SHostResult CHostSession::Advance(double seconds) {
  return CHostCall::Run([&] {
    RequireRunning("advance");
    // Written as a negation so that NaN is refused too.
    if (!(seconds >= 0.0)) throw CHostError(EExitCode::Usage, "advance: the time to advance is not 0 s or more");
    // Simulated time stands still between the calls: the advances add up to the same deadlines as
    // one run of their sum. Real time goes on: the wait is that long from now.
    const double until = m_simulated ? m_elapsed + seconds : m_acquisition->ElapsedSeconds() + seconds;
    // Checked before m_elapsed changes, so an advance refused here leaves the session's time as it
    // was.
    CTickRange::CheckEnd(m_acquisition->OriginTicks(), until, CQorNode::GetTimeStampFrequency());
    m_elapsed = until;
    m_acquisition->RunUntil(m_elapsed);
    m_acquisition->WaitForWriter();
  });
}

SHostResult CHostSession::AdvanceUntil(double seconds) {
  return CHostCall::Run([&] {
    RequireRunning("advance");
    if (!(seconds >= 0.0)) throw CHostError(EExitCode::Usage, "advance: the time to reach is not 0 s or more");
    // Never moves back: after 5 s, a request for 3 s keeps 5 s.
    m_elapsed = std::max(m_elapsed, seconds);
    m_acquisition->RunUntil(m_elapsed);
    m_acquisition->WaitForWriter();
  });
}

SHostResult CHostSession::Write(uint32_t channelId, const std::vector<uint8_t>& bytes) {
  return CHostCall::Run([&] {
    RequireRunning("write");
    if (bytes.empty() || bytes.size() > 8) {
      throw CHostError(EExitCode::Usage, "write to channel " + std::to_string(channelId) + ": " +
                                             std::to_string(bytes.size()) + " bytes, where 1 to 8 are written");
    }
    m_acquisition->Write(channelId, bytes);
  });
}

void CHostSession::RequestStop(int signal) { m_acquisition->RequestStop(signal); }

SHostResult CHostSession::End() {
  return CHostCall::Run([&] {
    RequireRunning("end");
    // Set before the work, so the destructor does not repeat an End that failed.
    m_ended = true;
    m_acquisition->End();
  });
}

double CHostSession::Elapsed() const { return m_elapsed; }

double CHostSession::Reached() const { return m_started ? m_acquisition->ReachedSeconds() : 0.0; }

ERunEnd CHostSession::RunEnd() const { return m_acquisition->RunEnd(); }

void CHostSession::RequireRunning(const char* call) const {
  if (!m_started) throw CHostError(EExitCode::Usage, std::string(call) + ": the acquisition was not started");
  if (m_ended) throw CHostError(EExitCode::Usage, std::string(call) + ": the acquisition has ended");
}
