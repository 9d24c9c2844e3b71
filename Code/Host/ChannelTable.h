// CChannelTable: the channels of a catalog as a face shows them (SChannelRow), in the catalog's
// order, so that a row's index is the channel index that ISampleSink receives. Stateless: any thread.
#pragma once

#include <string>
#include <vector>

#include "ChannelCatalog.h"
#include "QorHost/SampleSink.h"

class CChannelTable {
 public:
  static std::vector<SChannelRow> RowsOf(const CChannelCatalog& catalog);
  static SChannelRow RowOf(const SChannel& channel);
  // The channel a row describes, as the catalog held it (what a face needs of it: not the bus format).
  static SChannel ChannelOf(const SChannelRow& row);
  // "double", "uint8", "uint16", "bytes", "can", "canfd", "flexray".
  static const char* TypeName(EChannelLayout layout);
  // The layout of a TypeName; Bytes for a name that is none.
  static EChannelLayout LayoutOf(const std::string& typeName);
};
