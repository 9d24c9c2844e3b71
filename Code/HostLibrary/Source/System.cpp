#include "RtQorApi/System.h"

#include "NodeState.h"

CSystem::CSystem() { State().role = ENodeRole::System; }

CSystem::~CSystem() = default;

uint16_t CSystem::GetType() const { return ET_NODE_KIND_SYSTEM; }
const WCHAR* CSystem::GetClassNameW() const { return QOR_TEXT("CSystem"); }

// The host looks packets up by index over and over (value writes search the list), so the list is
// kept and rebuilt only after the subtree changed. More than 65535 packets: the first 65535 count.
uint16_t CSystem::GetPacketCount() const {
  try {
    const std::size_t count = State().Packets().size();
    return static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : count);
  } catch (...) {
    return 0;
  }
}

CPacket* CSystem::GetPacket(uint16_t index) const {
  try {
    const std::vector<CPacket*>& packets = State().Packets();
    return index < packets.size() ? packets[index] : nullptr;
  } catch (...) {
    return nullptr;
  }
}
