// Identifiers of the texts in the module's string table (VarnexDemo.Acquisition.rc).
#pragma once

#include <cstdint>

constexpr uint32_t IDS_SYNC_FIRST = 101;          // "Synchronization of the demo systems with the configuration"
constexpr uint32_t IDS_HARDWARE_SECOND = 102;     // "Initialization of the demo systems with the configuration data"
constexpr uint32_t IDS_DETECT = 103;              // "Searching for available demo systems"
constexpr uint32_t IDS_NAME_SYSTEM = 104;         // "Demo system"
constexpr uint32_t IDS_NAME_PERIODIC = 105;       // "Periodic signals"
constexpr uint32_t IDS_NAME_SAWTOOTH = 106;       // "Sawtooth"
constexpr uint32_t IDS_NAME_RECTANGLE = 107;      // "Rectangle"
constexpr uint32_t IDS_NAME_SINE = 108;           // "Sine"
constexpr uint32_t IDS_NAME_DIGITAL_INPUT = 109;  // "Digital input"
constexpr uint32_t IDS_INIT_FIRST = 110;          // "Initialization of the demo systems with the configuration"
constexpr uint32_t IDS_RESET_FIRST = 111;         // "Initialization of the demo systems from the configuration"
constexpr uint32_t IDS_NAME_ANALOG_OUTPUT = 112;  // "Analog output"
constexpr uint32_t IDS_NAME_DIGITAL_OUTPUT = 113; // "Digital output"
constexpr uint32_t IDS_NAME_OUTPUTS = 114;        // "Outputs"

// Every text is loaded into a buffer of this many UTF-16 characters, terminator included.
constexpr int32_t kTextBufferLength = 256;
