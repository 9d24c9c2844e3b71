// Reading and writing a packet's stored parameters. A read that fails (missing, wrong kind, out of
// range) leaves the member as it was; a write stores the member first and returns the host's result.
#pragma once

#include <cstdint>

#include "Driver/HostContract.h"

namespace PacketParameters {

void Read(const CQorNode& node, const WCHAR* name, double& member);
void Read(const CQorNode& node, const WCHAR* name, uint16_t& member);

HRESULT Write(CQorNode& node, const WCHAR* name, double& member, double value);
HRESULT Write(CQorNode& node, const WCHAR* name, uint16_t& member, uint16_t value);

}  // namespace PacketParameters

// Parameter names as stored in the configuration.
#define PARAMETER_START_VALUE QOR_TEXT("startValue")
#define PARAMETER_INCREMENT QOR_TEXT("increment")
#define PARAMETER_END_VALUE QOR_TEXT("endValue")
#define PARAMETER_AMPLITUDE QOR_TEXT("amplitude")
#define PARAMETER_TICK_COUNT_LOW QOR_TEXT("tickCountLow")
#define PARAMETER_TICK_COUNT_HIGH QOR_TEXT("tickCountHigh")
