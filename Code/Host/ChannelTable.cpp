#include "ChannelTable.h"

std::vector<SChannelRow> CChannelTable::RowsOf(const CChannelCatalog& catalog) {
  std::vector<SChannelRow> rows;
  rows.reserve(catalog.Channels().size());
  for (const SChannel& channel : catalog.Channels()) rows.push_back(RowOf(channel));
  return rows;
}

SChannelRow CChannelTable::RowOf(const SChannel& channel) {
  SChannelRow row;
  row.id = channel.id;
  row.name = channel.name;
  row.type = TypeName(channel.layout);
  row.rate = channel.sampleRate;
  row.unit = channel.unit;
  row.kind = channel.IsNumber() ? "number" : channel.IsTraffic() ? "traffic" : "record";
  row.valueBytes = channel.valueBytes;
  row.active = channel.validAndActive;
  row.holdsValue = channel.holdsValue;
  row.twoBusChannels = channel.twoBusChannels;
  row.output = channel.output;
  return row;
}

const char* CChannelTable::TypeName(EChannelLayout layout) {
  switch (layout) {
    case EChannelLayout::Double:
      return "double";
    case EChannelLayout::UInt8:
      return "uint8";
    case EChannelLayout::UInt16:
      return "uint16";
    case EChannelLayout::Bytes:
      return "bytes";
    case EChannelLayout::Can:
      return "can";
    case EChannelLayout::CanFd:
      return "canfd";
    case EChannelLayout::FlexRay:
      return "flexray";
  }
  return "bytes";
}
