// Types and codes shared by every part of the host measurement library RtQorApiV07.00.
#pragma once

#include <cstdint>

#include "Platform/WinApi.h"

#ifdef RTQORAPI_BUILDING
#  define QORAPI PLATFORM_EXPORT
#else
#  define QORAPI PLATFORM_IMPORT
#endif

// Result codes of the library: 0 success, negative failure. The library's own failures:
#define QOR_E_ALREADY_STARTED ((HRESULT)0x80041001L)  // InitLibrary while the library runs
#define QOR_E_NOT_STARTED ((HRESULT)0x80041002L)      // ExitLibrary while it does not
#define QOR_E_NOT_FOUND ((HRESULT)0x80041003L)        // a parameter that the node does not hold
#define QOR_E_TYPE_MISMATCH ((HRESULT)0x80041004L)    // a stored value that does not fit the asked type
#define QOR_E_FILE ((HRESULT)0x80041005L)             // a configuration file that cannot be read or written
#define QOR_E_FORMAT ((HRESULT)0x80041006L)           // a configuration file whose content is wrong
#define QOR_E_TIMER ((HRESULT)0x80041007L)            // a timer that cannot start
// 0x80041008 is QOR_E_TRUNCATED (StringTool.h).
#define QOR_E_IN_USE ((HRESULT)0x80041009L)           // a configuration file locked by another configuration or program
#define QOR_E_CHANGED ((HRESULT)0x8004100AL)          // a configuration file changed on disk since it was loaded
#define QOR_E_READ_ONLY ((HRESULT)0x8004100BL)        // a configuration file that may not be written
#define QOR_E_NO_IDENTIFIER ((HRESULT)0x8004100CL)    // a tree in which a node could not be made for want of an identifier
#define QOR_E_CLOCK_BUSY ((HRESULT)0x8004100DL)       // a change of the clock's mode while a timer runs

// Node kinds: the first code that every factory receives.
enum ET_NODE_KIND : uint16_t {
  ET_NODE_KIND_NODE = 0,
  ET_NODE_KIND_SYSTEM = 16,
  ET_NODE_KIND_MODULE = 33,
  ET_NODE_KIND_PACKET = 48,
};

// Data types of a packet's values; each fixes the value's length in bytes.
enum ET_DATA_TYPE : uint32_t {
  ET_DATA_TYPE_UINT8 = 0,    // one unsigned byte
  ET_DATA_TYPE_UINT16 = 3,   // unsigned 16-bit, little-endian
  ET_DATA_TYPE_DOUBLE = 10,  // IEEE-754 double, little-endian
};

// Sensor modes: how the host interprets a channel's values.
enum ET_SENSOR_MODE : uint32_t {
  ET_SENSOR_MODE_ANALOG = 0,
  ET_SENSOR_MODE_DIGITAL = 0x10000,
};

// Data direction bits of a packet.
enum ET_DATA_DIRECTION : uint16_t {
  ET_DATA_DIRECTION_INPUT = 1,
  ET_DATA_DIRECTION_OUTPUT = 2,
};

// Unit of a sample rate given to CQorNode::SetSampleRate.
enum ET_RATE_UNIT : uint32_t {
  ET_RATE_UNIT_PER_SECOND = 1,
};

// Timer definitions for CMsrTimer::Start: bit 0 periodic, bit 4 absolute deadlines (tick k is due at
// start + k * interval, so lateness never accumulates).
enum ET_TIMER_DEFINITION : uint32_t {
  ET_TIMER_PERIODIC = 0x01,
  ET_TIMER_ABSOLUTE_DEADLINES = 0x10,
  ET_TIMER_PERIODIC_ABSOLUTE = ET_TIMER_PERIODIC | ET_TIMER_ABSOLUTE_DEADLINES,  // 17
};

// Time stamps are signed 64-bit counts of ticks of a monotonic clock.
typedef int64_t QOR_TIMESTAMP;

class CNode;
class CQorNode;
