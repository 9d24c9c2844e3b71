#include "QorHost/CandumpNames.h"

#include "BusInterfaces.h"

namespace {

// What CBusInterfaces::HasInterfaces asks of a catalog channel, asked of its row in the table.
bool HasInterfaces(const SChannelRow& channel) { return (channel.type == "can" || channel.type == "canfd") && channel.active; }

}  // namespace

std::vector<std::vector<std::string>> CCandumpNames::Of(const std::vector<SChannelRow>& channels) {
  std::vector<std::vector<std::string>> result(channels.size());
  std::size_t position = 0;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    if (!HasInterfaces(channels[i])) continue;
    for (int bus = 0; bus < (channels[i].twoBusChannels ? 2 : 1); ++bus) {
      result[i].push_back(CBusInterfaces::DefaultName(position++));
    }
  }
  return result;
}
