// CNodeNames: the words for a node's codes that show prints, in its table and in its JSON alike.
// Stateless: any thread.
#pragma once

#include <cstdint>
#include <string>

#include "NodeInfo.h"

class CNodeNames {
 public:
  // "system", "module", "channel", or "node <kind>".
  static std::string KindName(const SNodeInfo& node);
  // "input", "output", "input+output" or "none".
  static std::string DirectionName(uint16_t direction);
  // "analog", "digital", or "mode <code>".
  static std::string SensorModeName(uint32_t sensorMode);
  // "double", "uint8", "uint16", or "type <code>".
  static std::string DataTypeName(uint32_t dataType);
};
