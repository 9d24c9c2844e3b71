#include "LiveRun.h"

#include <algorithm>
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

}  // namespace

SHostResult CLiveRun::Run(const SHostOptions& options, const SAcquisitionRequest& request, IAcquisitionEvents& view,
                          std::ostream& out) {
  CLiveState state("Acquisition of " + request.configuration);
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
    for (int step = 1; session.RunEnd() == ERunEnd::Complete && session.Elapsed() < request.seconds; ++step) {
      result = session.AdvanceUntil(std::min(request.seconds, step * kStepSeconds));
      if (!result.Ok() || session.RunEnd() != ERunEnd::Complete) break;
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
