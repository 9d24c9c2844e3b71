// SHostResult: how a call of the host core ended. The core's calls throw nothing; a failure carries
// the exit code that qorhost ends with for it and the message that it prints (the file or step, what
// failed, the system's reason), without the command's name in front. Plain values: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct SHostResult {
  int code = 0;  // 0: success; otherwise the exit code of EExitCode (HostError.h)
  std::string message;

  bool Ok() const { return code == 0; }
};

// What a report from a CSV did.
struct SReportOutcome {
  std::string written;                  // the report's name, as messages show it
  uint64_t unknownRows = 0;             // rows of channels that the configuration does not hold
  std::string unknownChannels;          // the first of those channels, "ID (NAME), ..."
  std::size_t unknownChannelCount = 0;  // how many unknownChannels names
  bool moreUnknownChannels = false;     // unknownChannels names the first few only
  // Rows of the channels past the first that the page lists (CReport::kMaxListedChannels), and how
  // many such channels there are when a configuration tells (0 otherwise).
  uint64_t unlistedRows = 0;
  uint64_t unlistedChannels = 0;
  std::size_t listedChannels = 0;  // the most the page lists
};
