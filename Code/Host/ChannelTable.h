// CChannelTable: the channels of a catalog as a face shows them (SChannelRow), in the catalog's
// order, so that a row's index is the channel index that ISampleSink receives. Stateless: any thread.
#pragma once

#include <vector>

#include "ChannelCatalog.h"
#include "QorHost/SampleSink.h"

class CChannelTable {
 public:
  static std::vector<SChannelRow> RowsOf(const CChannelCatalog& catalog);
  static SChannelRow RowOf(const SChannel& channel);
  // "double", "uint8", "uint16", "bytes", "can", "canfd", "flexray".
  static const char* TypeName(EChannelLayout layout);
};
