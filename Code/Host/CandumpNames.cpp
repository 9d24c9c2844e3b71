#include "QorHost/CandumpNames.h"

#include "BusInterfaces.h"
#include "ChannelTable.h"

std::vector<std::vector<std::string>> CCandumpNames::Of(const std::vector<SChannelRow>& channels) {
  std::vector<std::vector<std::string>> result(channels.size());
  std::size_t position = 0;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    // The row as the catalog's channel it was made from, asked as the writers ask it.
    if (!CBusInterfaces::HasInterfaces(CChannelTable::ChannelOf(channels[i]))) continue;
    for (int bus = 0; bus < (channels[i].twoBusChannels ? 2 : 1); ++bus) {
      result[i].push_back(CBusInterfaces::DefaultName(position++));
    }
  }
  return result;
}
