#include "QorHost/CandumpNames.h"

namespace {

bool IsCanFamily(const SChannelRow& channel) { return channel.type == "can" || channel.type == "canfd"; }

}  // namespace

std::vector<std::string> CCandumpNames::Defaults() { return {"can0", "can1"}; }

std::vector<std::vector<std::string>> CCandumpNames::Of(const std::vector<SChannelRow>& channels,
                                                        const std::vector<std::string>& given) {
  const std::vector<std::string> names = given.size() >= 2 ? given : Defaults();
  std::vector<std::vector<std::string>> result(channels.size());
  for (std::size_t i = 0; i < channels.size(); ++i) {
    if (!IsCanFamily(channels[i])) continue;
    // Every channel's bus channel 0 and 1 carry the same two names.
    result[i].assign(names.begin(), names.begin() + (channels[i].twoBusChannels ? 2 : 1));
  }
  return result;
}
