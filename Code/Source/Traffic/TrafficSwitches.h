// The six frame-kind switches of a CAN-family traffic module, each 0 (off) or 1 (on). The packet
// copies its module's switches at the start of every acquisition.
#pragma once

#include <cstdint>

struct TrafficSwitches {
  int32_t errorFrames;
  int32_t remoteFrames;
  int32_t dataFrames;  // the periodic pair and the data-frame events
  int32_t statusFrames;
  int32_t statisticFrames;  // sending and clearing the statistic records; they count regardless
  int32_t transmitFrames;
};

// A new module's switches, and those of a packet that has no traffic module above it: data and status
// frames on, the rest off.
constexpr TrafficSwitches DefaultTrafficSwitches() {
  TrafficSwitches switches{};
  switches.dataFrames = 1;
  switches.statusFrames = 1;
  return switches;
}
constexpr TrafficSwitches kDefaultTrafficSwitches = DefaultTrafficSwitches();
