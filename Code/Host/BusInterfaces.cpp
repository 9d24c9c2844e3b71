/*
 * Numbers the bus channels of the active CAN and CAN FD channels and finds their names again by
 * catalog position. The constructor fills one flat list in catalog order and, beside it, the
 * position of each channel's first entry. Lookups rely on the two entries of a two-channel layout
 * being neighbours. The user's names replace the default ones only once their form and their
 * number have passed, otherwise construction throws.
 */
#include "BusInterfaces.h"

#include "HostError.h"
#include "HostText.h"

namespace {

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

// A network interface's name holds at most 15 characters (its 16 bytes end with a NUL).
constexpr std::size_t kLongestName = 15;

// Compares character ranges itself, so the locale has no say and letters outside ASCII are
// refused.
bool IsNameCharacter(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') return true;
  return !first && (c == '-' || c == '.');
}

std::string CountOf(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " interface" : " interfaces");
}

}  // namespace

CBusInterfaces::CBusInterfaces(const CChannelCatalog& catalog, const std::vector<std::string>& names)
    : m_firstOf(catalog.Channels().size(), kNone) {
  for (std::size_t i = 0; i < catalog.Channels().size(); ++i) {
    const SChannel& channel = catalog.Channels()[i];
    if (!HasInterfaces(channel)) continue;
    // Taken before the entries are appended, so it is the position of bus channel 0. A two-channel
    // layout followed by a one-channel one gets the positions 0 and 2, and the names can0, can1
    // and can2.
    m_firstOf[i] = m_interfaces.size();
    for (uint8_t bus = 0; bus < (channel.twoBusChannels ? 2 : 1); ++bus) {
      m_interfaces.push_back({DefaultName(m_interfaces.size()), i, channel.id, channel.name, bus,
                              channel.twoBusChannels});
    }
  }
  if (names.empty()) return;
  const std::string refusal = Refusal(names);
  if (!refusal.empty()) throw CHostError(EExitCode::Usage, "--candump-names " + Joined(names) + ": " + refusal);
  if (names.size() != m_interfaces.size()) {
    std::string message = "--candump-names " + Joined(names) + ": " + CountOf(names.size()) + " named, but ";
    if (m_interfaces.empty()) {
      throw CHostError(EExitCode::Usage, message + "the configuration has no active CAN or CAN FD channel");
    }
    message += "the configuration's CAN and CAN FD channels have " + CountOf(m_interfaces.size()) +
               ": give one name for each, in this order:";
    // The entries still carry their default names here, which shows the user the order to follow.
    for (const SBusInterface& busInterface : m_interfaces) {
      message += "\n  " + busInterface.name + ": " + Which(busInterface) + " (" +
                 LayoutName(catalog.Channels()[busInterface.channelIndex]) + ")";
    }
    throw CHostError(EExitCode::Usage, message);
  }
  for (std::size_t i = 0; i < names.size(); ++i) m_interfaces[i].name = names[i];
}

std::string CBusInterfaces::Refusal(const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (name.empty()) return "an interface name is empty";
    if (name.size() > kLongestName) {
      return "'" + CHostText::Escaped(name) + "' is longer than an interface name (" + std::to_string(kLongestName) +
             " characters at most)";
    }
    for (std::size_t at = 0; at < name.size(); ++at) {
      if (!IsNameCharacter(name[at], at == 0)) {
        return "'" + CHostText::Escaped(name) +
               "' is no interface name (letters, digits, '_', '-' and '.', beginning with a letter, a digit or '_')";
      }
    }
    // Looks only at earlier names, which meets each pair once. The name has passed the character
    // check by now, so the message needs no escaping.
    for (std::size_t j = 0; j < i; ++j) {
      if (names[j] == name) return "two interfaces would have the name '" + name + "'";
    }
  }
  return std::string();
}

const char* CBusInterfaces::LayoutName(const SChannel& channel) {
  switch (channel.layout) {
    case EChannelLayout::Can:
      return channel.twoBusChannels ? "CAN, two bus channels" : "CAN";
    case EChannelLayout::CanFd:
      return channel.twoBusChannels ? "CAN FD, two bus channels" : "CAN FD";
    // Every layout but the two CAN ones ends here, so the text is right for traffic channels only.
    default:
      return "FlexRay, channels A and B";
  }
}

const SBusInterface* CBusInterfaces::Find(std::size_t channelIndex, uint8_t busChannel) const {
  if (channelIndex >= m_firstOf.size() || m_firstOf[channelIndex] == kNone) return nullptr;
  const SBusInterface& first = m_interfaces[m_firstOf[channelIndex]];
  // Without this check, bus channel 1 of a one-channel layout would reach the next channel's entry
  // or run past the list.
  if (busChannel > (first.twoBusChannels ? 1 : 0)) return nullptr;
  // Points into the list, so it is valid only as long as this object lives.
  return &first + busChannel;
}

std::string CBusInterfaces::NamesOf(std::size_t channelIndex) const {
  std::string text;
  // Find returns null for a bus channel the layout lacks, so one name, two or none are joined
  // without asking for the layout.
  for (uint8_t bus = 0; bus < 2; ++bus) {
    const SBusInterface* busInterface = Find(channelIndex, bus);
    if (busInterface != nullptr) text += (text.empty() ? "" : ", ") + busInterface->name;
  }
  return text;
}

std::string CBusInterfaces::Which(const SBusInterface& busInterface) {
  const std::string channel =
      "channel " + std::to_string(busInterface.channelId) + " '" + CHostText::Escaped(busInterface.channelName) + "'";
  if (!busInterface.twoBusChannels) return channel;
  return "bus channel " + std::to_string(busInterface.busChannel) + " of " + channel;
}
