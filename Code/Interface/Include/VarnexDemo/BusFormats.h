// The bus format codes of the traffic channels, as the configuration file keeps them with each
// traffic packet: they select a channel's layout of records and bus channels. The plug-in reads them;
// hosts read them to decode and describe a channel's records.
//
// Constants only: any thread may read them at any time.
#pragma once

#include <cstdint>

constexpr uint16_t BUS_FORMAT_CAN = 258;           // one CAN bus channel
constexpr uint16_t BUS_FORMAT_CAN_FD = 259;        // one CAN FD bus channel
constexpr uint16_t BUS_FORMAT_CAN_DUAL = 264;      // two CAN bus channels
constexpr uint16_t BUS_FORMAT_CAN_FD_DUAL = 265;   // two CAN FD bus channels
constexpr uint16_t BUS_FORMAT_FLEXRAY_DUAL = 266;  // FlexRay, events on channel A or B
