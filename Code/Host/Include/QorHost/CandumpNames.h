// CCandumpNames: the interface names that the candump log gives the bus channels of the CAN-family
// traffic channels. The log's writer and every face that names the same frames (the Python module's
// messages) take them from here, so that a frame carries one interface name wherever it is read.
// Stateless: any thread.
#pragma once

#include <string>
#include <vector>

#include "QorHost/SampleSink.h"

class CCandumpNames {
 public:
  // The names when none are given: bus channel 0 is can0, bus channel 1 can1.
  static std::vector<std::string> Defaults();
  // Per row of channels (the acquisition's table, sorted by identifier): the names of the channel's
  // bus channels in their order, one for the one-channel layouts and two for the two-channel ones;
  // none for a channel that is not a CAN-family traffic channel. given: the names asked for
  // (--candump-names), empty for Defaults().
  static std::vector<std::vector<std::string>> Of(const std::vector<SChannelRow>& channels,
                                                  const std::vector<std::string>& given = {});
};
