#include "LiveRun.h"

#include <algorithm>
#include <chrono>
#include <ostream>

#include "HostCall.h"
#include "HostError.h"
#include "LiveEvents.h"
#include "LiveServer.h"
#include "LiveState.h"
#include "QorHost/HostSession.h"

namespace {

// How long qorhost waits after the run for the pages to have its end.
constexpr int kEndGraceMilliseconds = 1000;
// In simulated time a step of the acquisition's time is made longer or shorter so that it takes
// about this much real time: the page's writes wait no longer, and the steps cost the run little.
constexpr double kSimulatedStepRealSeconds = 0.03;
constexpr double kLongestSimulatedStep = 60.0;

double RealSecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

SHostResult CLiveRun::Run(const SHostOptions& options, const SAcquisitionRequest& request, IAcquisitionEvents& view,
                          std::ostream& out) {
  CLiveState state("Acquisition of " + request.configuration, request.candumpNames);
  std::unique_ptr<CLiveServer> server;
  const SHostResult opened = CHostCall::Run([&] {
    server.reset(new CLiveServer(state, options.liveHost, options.livePort, request.seconds, request.simulated));
  });
  if (!opened.Ok()) return opened;
  out << "Live view: " << server->Url() << "\n";
  if (!server->Loopback()) {
    out << "The live view is reachable from the network: whoever has this address can watch the run and write "
           "to its output channels\n";
  }
  out << std::flush;
  server->Start();

  CLiveEvents events(view, *server);
  CHostSession session(request, events, &state);
  SHostResult result = session.Start();
  if (result.Ok()) {
    // Real time: steps on a grid of kStepSeconds from the origin, the last one ending at the run's
    // end as one wait for the whole would. Simulated time: the steps add up to the same deadlines
    // whatever their lengths.
    double step = kStepSeconds;
    for (int steps = 1; session.RunEnd() == ERunEnd::Complete && session.Elapsed() < request.seconds; ++steps) {
      const auto began = std::chrono::steady_clock::now();
      const double until = request.simulated ? session.Elapsed() + step : steps * kStepSeconds;
      result = session.AdvanceUntil(std::min(request.seconds, until));
      if (!result.Ok() || session.RunEnd() != ERunEnd::Complete) break;
      if (request.simulated) {
        const double took = RealSecondsSince(began);
        if (took < kSimulatedStepRealSeconds / 2) step = std::min(kLongestSimulatedStep, step * 2);
        if (took > kSimulatedStepRealSeconds * 2) step = std::max(kStepSeconds, step / 2);
      }
      for (const SLiveWrite& write : server->TakeWrites()) {
        // A write the plug-in refuses is shown with its result as every write is; the run goes on.
        session.Write(write.id, write.bytes);
      }
    }
    const SHostResult ended = session.End();
    if (result.Ok()) result = ended;
  }
  std::vector<std::vector<std::string>> summary;
  std::string start;
  if (events.SummaryCame()) {
    summary = events.Summary().table.rows;
    start = events.Summary().startText;
  }
  server->Finish(summary, start, result.Ok() ? events.Outcome() : result.message, kEndGraceMilliseconds);
  return result;
}
