/*
 * Turns catalog channels into flat rows for display and rows back into channels. The two
 * directions mirror each other field by field, so a new field must be added to both or it falls
 * back to its default on the way back. The layout travels as text, and both name lookups search
 * one shared table.
 */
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
  // The kind follows from the layout alone, and whatever is neither number nor traffic, here
  // Bytes, becomes a record. ChannelOf does not read it back.
  row.kind = channel.IsNumber() ? "number" : channel.IsTraffic() ? "traffic" : "record";
  row.valueBytes = channel.valueBytes;
  row.active = channel.validAndActive;
  row.holdsValue = channel.holdsValue;
  row.twoBusChannels = channel.twoBusChannels;
  row.output = channel.output;
  return row;
}

SChannel CChannelTable::ChannelOf(const SChannelRow& row) {
  SChannel channel;
  channel.id = row.id;
  channel.name = row.name;
  channel.layout = LayoutOf(row.type);
  channel.sampleRate = row.rate;
  channel.unit = row.unit;
  channel.valueBytes = row.valueBytes;
  channel.validAndActive = row.active;
  channel.holdsValue = row.holdsValue;
  channel.twoBusChannels = row.twoBusChannels;
  channel.output = row.output;
  return channel;
}

namespace {

struct SLayoutName {
  EChannelLayout layout;
  const char* name;
};

// Every layout needs its own entry with a unique name: a layout without one would be written as
// "bytes" and return as Bytes, losing its traffic or number handling.
constexpr SLayoutName kLayoutNames[] = {
    {EChannelLayout::Double, "double"}, {EChannelLayout::UInt8, "uint8"}, {EChannelLayout::UInt16, "uint16"},
    {EChannelLayout::Bytes, "bytes"},   {EChannelLayout::Can, "can"},     {EChannelLayout::CanFd, "canfd"},
    {EChannelLayout::FlexRay, "flexray"}};

}  // namespace

const char* CChannelTable::TypeName(EChannelLayout layout) {
  for (const SLayoutName& entry : kLayoutNames) {
    if (entry.layout == layout) return entry.name;
  }
  return "bytes";
}

EChannelLayout CChannelTable::LayoutOf(const std::string& typeName) {
  for (const SLayoutName& entry : kLayoutNames) {
    if (typeName == entry.name) return entry.layout;
  }
  return EChannelLayout::Bytes;
}
