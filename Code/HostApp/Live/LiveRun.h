// CLiveRun: qorhost acquire --live: the acquisition as a session stepped every 50 ms of its time
// (in simulated time in steps of about 30 ms of real time), with the live page's server beside it. The page's writes are made between the steps, at the
// present time, as --write makes them; the request's own writes and the end come where a run
// without the page has them, and every file is written the same.
//
// Threads: Run on the thread of the command; the server has its own.
#pragma once

#include "CommandLine.h"
#include "QorHost/HostEvents.h"
#include "QorHost/HostResult.h"

class CLiveRun {
 public:
  // Seconds of the acquisition's time between two looks for the page's writes (the shortest step
  // in simulated time).
  static constexpr double kStepSeconds = 0.05;

  // events: the command line's view of the run. Prints the page's address before the acquisition
  // starts; the result is the acquisition's, as CHostCore::Acquire gives it.
  static SHostResult Run(const SHostOptions& options, const SAcquisitionRequest& request, IAcquisitionEvents& events,
                         std::ostream& out);
};
