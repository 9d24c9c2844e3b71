// What qorhost knows of one node of a configuration: a copy of its properties, taken through the host
// library, that outlives the library's tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SParameter {
  enum class EKind { Number, Boolean, Text };
  std::string name;
  EKind kind = EKind::Number;
  double number = 0.0;
  bool boolean = false;
  std::string text;
};

struct SDataFormat {
  uint32_t dataType = 0;         // ET_DATA_TYPE: 0 byte, 3 unsigned 16-bit, 10 double
  std::vector<uint8_t> noValue;  // lowest address first
  uint32_t sensorMode = 0;       // ET_SENSOR_MODE: 0 analog, 0x10000 digital
  double minimum = 0.0;
  double maximum = 0.0;
  std::string unit;
};

struct SNodeInfo {
  uint32_t id = 0;
  uint16_t nodeKind = 0;  // ET_NODE_KIND: 16 system, 33 module, 48 channel
  uint16_t typeCode = 0;
  std::string name;
  bool active = true;
  bool valid = true;
  // The node and every node above it are valid and active: only then does a channel deliver.
  bool validAndActive = true;
  double sampleRate = 0.0;  // per second
  std::vector<SParameter> parameters;

  // Channels only.
  bool isChannel = false;
  SDataFormat dataFormat;
  uint16_t dataDirection = 0;  // bit 1 input, bit 2 output
  uint16_t busFormat = 0;
  uint32_t dataLength = 0;  // bytes per value

  std::vector<SNodeInfo> children;
};

struct SConfigurationTree {
  std::string path;
  std::vector<SNodeInfo> systems;
};
