#include "RtQorApi/QorPacket.h"

CQorPacket::CQorPacket() = default;

CQorPacket::~CQorPacket() = default;

// The channel's properties belong to CPacket, so that a channel built on it directly reads them too.
HRESULT CQorPacket::ReadPropertyList(const CStoredNode& stored) { return CPacket::ReadPropertyList(stored); }

BOOL CQorPacket::IsInQor() const { return TRUE; }
