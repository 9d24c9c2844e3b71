// What the traffic tests share: draws of the test's choosing in place of rand, a host that records
// records of the sizes the traffic layouts define, and expectations written from the documented record layouts and event tables
// (independent of the tables in the plug-in's sources).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "Configuration/TypeCodes.h"
#include "PluginTestSupport.h"
#include "Traffic/RandomDraw.h"
#include "Traffic/VarnexDemoModuleTraffic.h"
#include "Traffic/VarnexDemoModuleTrafficFlexRay.h"
#include "Traffic/VarnexDemoPacketTraffic.h"
#include "Traffic/VarnexDemoPacketTrafficFlexRay.h"

using Bytes = std::vector<uint8_t>;

// Replaces the plug-in's rand through g_randomDraw. Each draw takes the next scripted value; with
// the script used up, a draw fails the test (and gives 999, which is no event) unless a value to
// repeat has been set.
class ScriptedDraws {
 public:
  static void Install();
  // Puts the plug-in's own draw back.
  static void Uninstall();
  static void Push(std::initializer_list<int> values);
  static void Push(int value) { Push({value}); }
  // From now on an empty script gives this value instead of failing.
  static void Repeat(int value);
  static void StopRepeating();
  // Draws taken since Install or the last ResetCount.
  static std::size_t Taken();
  static void ResetCount();
  static std::size_t Left();

 private:
  static int Draw();
};

// One record as the host received it.
struct TrafficRecord {
  uint32_t packetId;
  int64_t timeStamp;
  Bytes bytes;
};

// The host's DataCallback for traffic records, which carry no length: the length rule of the test
// decides how many bytes of each record are copied. Safe beside a timer thread.
class TrafficHost {
 public:
  using LengthRule = std::function<std::size_t(uint32_t packetId, const uint8_t* record)>;

  static TrafficHost& Instance();
  void Clear();
  void SetLengthRule(LengthRule rule);
  std::vector<TrafficRecord> Records() const;
  std::vector<TrafficRecord> RecordsOf(uint32_t packetId) const;
  // Waits (bounded) until the predicate holds for the records of the packet.
  bool WaitUntil(uint32_t packetId, const std::function<bool(const std::vector<TrafficRecord>&)>& done);

  static int32_t QOR_CDECL OnData(uint32_t packetId, int32_t one, const int64_t* timeStamp, int32_t zero,
                                  const void* value);

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::map<uint32_t, std::vector<TrafficRecord>> m_byPacket;
  std::vector<TrafficRecord> m_records;
  LengthRule m_rule;
};

// ---------------------------------------------------------------------------------------------
// The layouts, as the tests see them.

// The four CAN-family layouts, by bus format code.
struct ExpectedCanLayout {
  uint16_t busFormat;
  const char* name;
  bool fd;
  bool twoChannels;

  std::size_t FrameSize() const { return fd ? 72 : 16; }
  std::size_t DataBytes() const { return fd ? 64 : 8; }
  uint8_t Flag() const { return fd ? 0x40 : 0x00; }
  // Offset of the status code: after the data (one channel) or the first data bytes (two channels).
  std::size_t StatusOffset() const { return twoChannels ? 2 : 2 + DataBytes(); }
  std::size_t ChannelOffset() const { return 2 + DataBytes() + 1; }  // two channels only
  std::size_t IdentifierOffset() const { return 4 + DataBytes(); }
  uint8_t DlcModulus() const { return fd ? 15 : 8; }
  int StatisticRecords() const { return twoChannels ? 2 : 1; }
};

extern const ExpectedCanLayout kCanLayouts[4];
const ExpectedCanLayout& CanLayout(uint16_t busFormat);

// The periodic frames of a layout with the counter in
// data byte 0.
Bytes CanPeriodicFrame1(const ExpectedCanLayout& layout, uint8_t counter = 0);
Bytes CanPeriodicFrame2(const ExpectedCanLayout& layout, uint8_t counter = 0);

// A FlexRay frame record  with only these fields set, the counter in payload byte 0.
Bytes FlexRayFrame(uint8_t kind, uint8_t length, uint16_t identifier, uint8_t channel, uint8_t counter = 0);

// Event draws: the packets take a draw modulo kEventDrawRange, so kEventDrawRange + r selects the row
// of r as well (the packets' remainders tested too); kDrawNoEvent selects no row of either table.
constexpr int kEventDrawRange = 1000;
constexpr int kDrawNoEvent = 999;

// The statistic counters and their offsets in the two statistic forms.
enum Counter { STANDARD, STANDARD_REMOTE, EXTENDED, EXTENDED_REMOTE, ERRORS, STATUS_700, PERIODS, NO_COUNTER };
std::size_t CounterOffset(bool twoChannels, Counter counter);
uint16_t ReadCounter(const Bytes& record, bool twoChannels, Counter counter);
void AddCounter(Bytes& record, bool twoChannels, Counter counter, uint16_t amount);

// The six switches in their documented order.
enum Switch { ERROR_FRAMES, REMOTE_FRAMES, DATA_FRAMES, STATUS_FRAMES, STATISTIC_FRAMES, TRANSMIT_FRAMES, NO_SWITCH };
extern const WCHAR* const kSwitchNames[6];
// The six switches by name, as a test sets and expects them.
struct SwitchSet {
  bool errorFrames = false;
  bool remoteFrames = false;
  bool dataFrames = false;
  bool statusFrames = false;
  bool statisticFrames = false;
  bool transmitFrames = false;

  bool& operator[](Switch which);
  bool operator[](Switch which) const;
  bool operator==(const SwitchSet& other) const;
};
// For gtest's messages: the switches that are on, by name.
void PrintTo(const SwitchSet& switches, std::ostream* out);
SwitchSet AllSwitches(bool on);
// The switches named on, the others off.
SwitchSet SwitchesOn(std::initializer_list<Switch> on);
SwitchSet SwitchesOf(const TrafficSwitches& switches);

// Stores the six switches as the module's boolean parameters and has the module read them.
void StoreSwitches(CVarnexDemoModuleTraffic& module, const SwitchSet& switches);

// ---------------------------------------------------------------------------------------------
// Little-endian helpers and views.

Bytes Concat(std::initializer_list<Bytes> parts);
Bytes Zeros(std::size_t count);
Bytes Le16(uint16_t value);
Bytes Le32(uint32_t value);
uint16_t Load16(const Bytes& bytes, std::size_t offset);
uint32_t Load32(const Bytes& bytes, std::size_t offset);
void Store16(Bytes& bytes, std::size_t offset, uint16_t value);
void Store32(Bytes& bytes, std::size_t offset, uint32_t value);
Bytes View(const uint8_t* at, std::size_t size);
std::string Hex(const Bytes& bytes);

// Compares byte strings and shows both in hexadecimal when they differ.
#define EXPECT_BYTES(actual, expected) EXPECT_EQ(Hex(actual), Hex(expected))

// ---------------------------------------------------------------------------------------------
// The fixture: a manual clock of 1000 ticks per second, so that a traffic packet at rate 1000 is due
// every 10 ticks; scripted draws; the traffic host registered as DataCallback.

class TrafficTest : public PluginTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  TrafficHost& Traffic() { return TrafficHost::Instance(); }

  // A CAN-family traffic packet linked below m_module (so that it copies m_module's switches), with
  // the bus format code and sample rate given, identifier 42.
  CVarnexDemoPacketTraffic& AddCanPacket(uint16_t busFormat, double rate = 1000.0);
  // A FlexRay traffic packet linked below m_flexRayModule, identifier 43.
  CVarnexDemoPacketTrafficFlexRay& AddFlexRayPacket(uint16_t busFormat, double rate = 1000.0);

  // Lets the packet handle its next due period (Process at exactly its due time) and returns what it
  // sent; the host's records are cleared first. Checks that the due time moved on by one period.
  template <class Packet>
  std::vector<TrafficRecord> RunPeriod(Packet& packet) {
    Traffic().Clear();
    const int64_t due = packet.GetNextTimeStamp();
    EXPECT_EQ(packet.Process(due), due + packet.GetPeriod());
    EXPECT_EQ(packet.GetNextTimeStamp(), due + packet.GetPeriod());
    return Traffic().Records();
  }

  CVarnexDemoModuleTraffic m_module;
  CVarnexDemoModuleTrafficFlexRay m_flexRayModule;
};
