// CCandumpNames: the candump log's interface names of the CAN-family traffic channels, from a run's
// channel table, for the faces that read a run without its catalog (the Python module's messages,
// also of a run loaded from its .npz file). The rule is CBusInterfaces' (Code/Host/BusInterfaces.h):
// every active CAN or CAN FD channel takes one name per bus channel, can0, can1, ... in the order of
// the channel identifiers; the table is sorted by identifier, so its rows meet the channels in that
// order. Stateless: any thread.
#pragma once

#include <string>
#include <vector>

#include "QorHost/SampleSink.h"

class CCandumpNames {
 public:
  // Per row of the table: the names of the channel's bus channels in their order (one for the
  // one-channel layouts, two for the two-channel ones); none for a channel without interfaces.
  static std::vector<std::vector<std::string>> Of(const std::vector<SChannelRow>& channels);
};
