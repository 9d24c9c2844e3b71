/*
 * Turns the numeric codes of a configuration node into display words by fixed comparisons, falling
 * back to the number itself for kinds, modes and data types it does not know.
 */
#include "NodeNames.h"

namespace {

constexpr uint16_t kNodeKindSystem = 16;
constexpr uint16_t kNodeKindModule = 33;
constexpr uint32_t kSensorModeAnalog = 0;
constexpr uint32_t kSensorModeDigital = 0x10000;
constexpr uint16_t kDirectionInput = 1;
constexpr uint16_t kDirectionOutput = 2;

}  // namespace

std::string CNodeNames::KindName(const SNodeInfo& node) {
  // The channel flag decides before the kind code, so a channel is named as one whatever its
  // nodeKind holds.
  if (node.isChannel) return "channel";
  if (node.nodeKind == kNodeKindSystem) return "system";
  if (node.nodeKind == kNodeKindModule) return "module";
  return "node " + std::to_string(node.nodeKind);
}

// Tests the two bits separately: 3 gives "input+output", 2 gives "output", and 4, with neither bit
// set, gives "none".
std::string CNodeNames::DirectionName(uint16_t direction) {
  std::string text;
  if ((direction & kDirectionInput) != 0) text = "input";
  if ((direction & kDirectionOutput) != 0) text += text.empty() ? "output" : "+output";
  return text.empty() ? "none" : text;
}

std::string CNodeNames::SensorModeName(uint32_t sensorMode) {
  if (sensorMode == kSensorModeAnalog) return "analog";
  if (sensorMode == kSensorModeDigital) return "digital";
  return "mode " + std::to_string(sensorMode);
}

std::string CNodeNames::DataTypeName(uint32_t dataType) {
  switch (dataType) {
    case 0:
      return "uint8";
    case 3:
      return "uint16";
    case 10:
      return "double";
    default:
      return "type " + std::to_string(dataType);
  }
}
