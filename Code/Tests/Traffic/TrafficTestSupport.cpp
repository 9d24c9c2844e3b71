/*
 * Gives the traffic tests control over what the packets draw and a record of what they send. SetUp
 * routes g_randomDraw to a script and registers OnData as DataCallback; TearDown restores the
 * earlier draw and drops the length rule. OnData cuts each record to the size the current rule
 * gives and files it twice under one mutex, in arrival order and by packet. The layout table and
 * byte helpers build expected records independently of that path. Script and host are static
 * objects that outlive a test, so SetUp has to reset both.
 */
#include "TrafficTestSupport.h"

#include <chrono>
#include <cstdio>

namespace {

// Queued values are used before repeated applies; repeating is a separate flag so that 0 can be a
// repeated value too.
struct DrawScript {
  std::deque<int> values;
  bool repeating = false;
  int repeated = 0;
  std::size_t taken = 0;
};

DrawScript& Script() {
  static DrawScript script;
  return script;
}

RANDOM_DRAW g_pluginDraw = nullptr;

}  // namespace

void ScriptedDraws::Install() {
  // Saved only the first time: a second Install would otherwise save Draw itself, and Uninstall
  // could no longer bring the plug-in's draw back.
  if (g_pluginDraw == nullptr) g_pluginDraw = g_randomDraw;
  Script() = DrawScript{};
  g_randomDraw = &ScriptedDraws::Draw;
}

void ScriptedDraws::Uninstall() {
  // Without an earlier Install there is nothing saved, and g_randomDraw stays as it is.
  if (g_pluginDraw != nullptr) g_randomDraw = g_pluginDraw;
  Script() = DrawScript{};
}

void ScriptedDraws::Push(std::initializer_list<int> values) {
  for (int value : values) Script().values.push_back(value);
}

void ScriptedDraws::Repeat(int value) {
  Script().repeating = true;
  Script().repeated = value;
}

void ScriptedDraws::StopRepeating() { Script().repeating = false; }
std::size_t ScriptedDraws::Taken() { return Script().taken; }
void ScriptedDraws::ResetCount() { Script().taken = 0; }
std::size_t ScriptedDraws::Left() { return Script().values.size(); }

int ScriptedDraws::Draw() {
  DrawScript& script = Script();
  // Counted before the script is consulted, so repeated and failing draws show in Taken as well.
  ++script.taken;
  if (!script.values.empty()) {
    const int value = script.values.front();
    script.values.pop_front();
    return value;
  }
  if (!script.repeating) ADD_FAILURE() << "a draw beyond the script (draw " << script.taken << ")";
  return script.repeating ? script.repeated : 999;
}

TrafficHost& TrafficHost::Instance() {
  static TrafficHost host;
  return host;
}

// Drops the records from both containers but keeps the length rule, so a test can clear between
// periods.
void TrafficHost::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_records.clear();
  m_byPacket.clear();
}

void TrafficHost::SetLengthRule(LengthRule rule) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_rule = std::move(rule);
}

// Returns a copy made under the lock, so the caller can examine it while OnData adds more on
// another thread.
std::vector<TrafficRecord> TrafficHost::Records() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_records;
}

std::vector<TrafficRecord> TrafficHost::RecordsOf(uint32_t packetId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_byPacket.find(packetId);
  return it == m_byPacket.end() ? std::vector<TrafficRecord>{} : it->second;
}

bool TrafficHost::WaitUntil(uint32_t packetId, const std::function<bool(const std::vector<TrafficRecord>&)>& done) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The predicate runs with m_mutex held, so it must not call the host's locking methods, which
  // would deadlock. A packet without records yet gets an empty list through operator[]. After 60
  // seconds the result is whatever the predicate then says.
  return m_arrived.wait_for(lock, std::chrono::seconds(60), [&] { return done(m_byPacket[packetId]); });
}

int32_t QOR_CDECL TrafficHost::OnData(uint32_t packetId, int32_t one, const int64_t* timeStamp, int32_t zero,
                                      const void* value) {
  EXPECT_EQ(one, 1);
  EXPECT_EQ(zero, 0);
  TrafficHost& self = Instance();
  {
    std::lock_guard<std::mutex> lock(self.m_mutex);
    const auto* bytes = static_cast<const uint8_t*>(value);
    // The rule also runs under the lock and must not call back into the host. With no rule set the
    // length is 0: the record is still filed with its time stamp, but without bytes.
    const std::size_t length = self.m_rule ? self.m_rule(packetId, bytes) : 0;
    TrafficRecord record{packetId, *timeStamp, Bytes(bytes, bytes + length)};
    self.m_records.push_back(record);
    self.m_byPacket[packetId].push_back(std::move(record));
  }
  // Notified after the inner scope has released the mutex, so a woken waiter can take it at once.
  self.m_arrived.notify_all();
  return 0;
}

const ExpectedCanLayout kCanLayouts[4] = {
    {BUS_FORMAT_CAN, "CAN (258)", false, false},
    {BUS_FORMAT_CAN_FD, "CAN FD (259)", true, false},
    {BUS_FORMAT_CAN_DUAL, "CAN two channels (264)", false, true},
    {BUS_FORMAT_CAN_FD_DUAL, "CAN FD two channels (265)", true, true},
};

const ExpectedCanLayout& CanLayout(uint16_t busFormat) {
  for (const ExpectedCanLayout& layout : kCanLayouts) {
    if (layout.busFormat == busFormat) return layout;
  }
  // An unknown code fails the test, yet the first row is returned so that the reference stays
  // valid.
  ADD_FAILURE() << "no CAN-family layout " << busFormat;
  return kCanLayouts[0];
}

Bytes CanPeriodicFrame1(const ExpectedCanLayout& layout, uint8_t counter) {
  // The parts add up to FrameSize: 2 + 8 + 2 + 4 = 16 bytes, or 2 + 64 + 2 + 4 = 72 with fd, where
  // the first byte becomes 0x41.
  Bytes frame = Concat({{static_cast<uint8_t>(0x01 | layout.Flag()), layout.fd ? uint8_t{15} : uint8_t{8}},
                        Zeros(layout.DataBytes()),
                        {0x00, 0x00},
                        Le32(0x10)});
  frame[2] = counter;
  return frame;
}

Bytes CanPeriodicFrame2(const ExpectedCanLayout& layout, uint8_t counter) {
  // Differs from the first frame in length 4, identifier 0x11 and, with two channels, a 1 at
  // ChannelOffset, which is byte 11 for 8 data bytes.
  Bytes frame = Concat({{static_cast<uint8_t>(0x01 | layout.Flag()), 4},
                        Zeros(layout.DataBytes()),
                        {0x00, static_cast<uint8_t>(layout.twoChannels ? 1 : 0)},
                        Le32(0x11)});
  frame[2] = counter;
  return frame;
}

Bytes FlexRayFrame(uint8_t kind, uint8_t length, uint16_t identifier, uint8_t channel, uint8_t counter) {
  Bytes payload = Zeros(254);
  payload[0] = counter;
  // 2 + 254 + 2 + 2 + 1 + 1 + 10 = 272 bytes, the length the rules give for packet 43; the
  // identifier lands at offset 258 and the channel at 261.
  return Concat({{kind, length}, payload, {0, 0}, Le16(identifier), {0}, {channel}, Zeros(10)});
}

std::size_t CounterOffset(bool twoChannels, Counter counter) {
  // Counter names: one-channel record, per-channel record.
  static const std::size_t kOffsets[7][2] = {{2, 1}, {4, 3}, {6, 5}, {8, 7}, {10, 9}, {12, 12}, {14, 14}};
  // NO_COUNTER is no valid index. ERRORS, for example, is at 10 in the one-channel form and at 9
  // in the per-channel form, while the last two counters share their offsets.
  return kOffsets[counter][twoChannels ? 1 : 0];
}

uint16_t ReadCounter(const Bytes& record, bool twoChannels, Counter counter) {
  return Load16(record, CounterOffset(twoChannels, counter));
}

void AddCounter(Bytes& record, bool twoChannels, Counter counter, uint16_t amount) {
  const std::size_t at = CounterOffset(twoChannels, counter);
  // The sum is cut to 16 bits, so 0xFFFF plus 1 is stored as 0.
  Store16(record, at, static_cast<uint16_t>(Load16(record, at) + amount));
}

// Must keep the order of Switch, because StoreSwitches uses one index for the name and the value.
const WCHAR* const kSwitchNames[6] = {QOR_TEXT("errorFrames"),     QOR_TEXT("remoteFrames"),
                                      QOR_TEXT("dataFrames"),      QOR_TEXT("statusFrames"),
                                      QOR_TEXT("statisticFrames"), QOR_TEXT("transmitFrames")};

bool& SwitchSet::operator[](Switch which) {
  // The order must match Switch; NO_SWITCH is the size and not a valid index.
  bool* const bySwitch[NO_SWITCH] = {&errorFrames,  &remoteFrames,    &dataFrames,
                                     &statusFrames, &statisticFrames, &transmitFrames};
  return *bySwitch[which];
}

// The cast only reuses the lookup above; the value is read and nothing is written.
bool SwitchSet::operator[](Switch which) const { return (*const_cast<SwitchSet*>(this))[which]; }

bool SwitchSet::operator==(const SwitchSet& other) const {
  for (int which = 0; which < NO_SWITCH; ++which) {
    if ((*this)[static_cast<Switch>(which)] != other[static_cast<Switch>(which)]) return false;
  }
  return true;
}

void PrintTo(const SwitchSet& switches, std::ostream* out) {
  static const char* const kLabels[NO_SWITCH] = {"errorFrames",  "remoteFrames",    "dataFrames",
                                                 "statusFrames", "statisticFrames", "transmitFrames"};
  *out << "on:";
  for (int which = 0; which < NO_SWITCH; ++which) {
    if (switches[static_cast<Switch>(which)]) *out << ' ' << kLabels[which];
  }
}

SwitchSet AllSwitches(bool on) {
  SwitchSet switches;
  for (int which = 0; which < NO_SWITCH; ++which) switches[static_cast<Switch>(which)] = on;
  return switches;
}

SwitchSet SwitchesOn(std::initializer_list<Switch> on) {
  SwitchSet switches;
  for (Switch which : on) switches[which] = true;
  return switches;
}

SwitchSet SwitchesOf(const TrafficSwitches& s) {
  for (int32_t value :
       {s.errorFrames, s.remoteFrames, s.dataFrames, s.statusFrames, s.statisticFrames, s.transmitFrames}) {
    // A value other than 0 or 1 fails the test but still counts as on below.
    EXPECT_TRUE(value == 0 || value == 1) << value;
  }
  SwitchSet switches;
  switches.errorFrames = s.errorFrames != 0;
  switches.remoteFrames = s.remoteFrames != 0;
  switches.dataFrames = s.dataFrames != 0;
  switches.statusFrames = s.statusFrames != 0;
  switches.statisticFrames = s.statisticFrames != 0;
  switches.transmitFrames = s.transmitFrames != 0;
  return switches;
}

void StoreSwitches(CVarnexDemoModuleTraffic& module, const SwitchSet& switches) {
  for (int i = 0; i < NO_SWITCH; ++i) {
    VARIANT value{};
    value.vt = VT_BOOL;
    value.boolVal = switches[static_cast<Switch>(i)] ? VARIANT_TRUE : VARIANT_FALSE;
    // ASSERT_EQ leaves only this function, so after a failed write the parameters are not loaded,
    // while the calling test runs on.
    ASSERT_EQ(module.WriteParameter(kSwitchNames[i], &value), S_OK);
  }
  EXPECT_EQ(module.LoadParameters(0), S_OK);
  // Reads the switches back from the module, so a test doesn't start from settings that silently
  // failed to arrive.
  EXPECT_EQ(SwitchesOf(module.GetSwitches()), switches);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes result;
  for (const Bytes& part : parts) result.insert(result.end(), part.begin(), part.end());
  return result;
}

Bytes Zeros(std::size_t count) { return Bytes(count, 0); }
Bytes Le16(uint16_t value) { return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}; }
Bytes Le32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

uint16_t Load16(const Bytes& bytes, std::size_t offset) {
  // The low byte comes first: 34 12 gives 0x1234. at() throws when a record is too short, instead
  // of reading past its end.
  return static_cast<uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

uint32_t Load32(const Bytes& bytes, std::size_t offset) {
  // The upper half is widened before the shift, since a uint16_t would be promoted to a signed int
  // and could overflow.
  return static_cast<uint32_t>(Load16(bytes, offset)) | (static_cast<uint32_t>(Load16(bytes, offset + 2)) << 16);
}

void Store16(Bytes& bytes, std::size_t offset, uint16_t value) {
  bytes.at(offset) = static_cast<uint8_t>(value);
  bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

void Store32(Bytes& bytes, std::size_t offset, uint32_t value) {
  Store16(bytes, offset, static_cast<uint16_t>(value));
  Store16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

Bytes View(const uint8_t* at, std::size_t size) {
  // A null pointer fails the test and gives an empty result, so the caller can go on.
  EXPECT_NE(at, nullptr);
  return at == nullptr ? Bytes{} : Bytes(at, at + size);
}

std::string Hex(const Bytes& bytes) {
  std::string text;
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Two digits and the terminator fit in digits; the bytes 1 and 10 give "01 0A".
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    if (i > 0) text += ' ';
    text += digits;
  }
  return text;
}

void TrafficTest::SetUp() {
  PluginTest::SetUp();
  QorTest::SetTimeStampFrequency(1000.0);
  Traffic().Clear();
  // FlexRay records have 272 bytes; AddCanPacket sets the rule for the CAN-family records.
  Traffic().SetLengthRule([](uint32_t packetId, const uint8_t*) -> std::size_t { return packetId == 43 ? 272 : 0; });
  DataCallback.store(&TrafficHost::OnData);
  ScriptedDraws::Install();
}

void TrafficTest::TearDown() {
  ScriptedDraws::Uninstall();
  Traffic().SetLengthRule(nullptr);
  PluginTest::TearDown();
}

CVarnexDemoPacketTraffic& TrafficTest::AddCanPacket(uint16_t busFormat, double rate) {
  auto* packet = static_cast<CVarnexDemoPacketTraffic*>(m_module.AddChildNode(NODE_KIND_PACKET, PACKET_TYPE_TRAFFIC));
  EXPECT_NE(packet, nullptr);
  EXPECT_EQ(packet->SetBusFormat(busFormat), S_OK);
  EXPECT_EQ(packet->SetSampleRate(rate, ET_RATE_UNIT_PER_SECOND), S_OK);
  // The identifier must differ from 43, which the length rule reserves for FlexRay records.
  QorTest::SetNodeId(*packet, 42);
  // Statistic records have 16 bytes in every layout (their kind is 0x20 or 0x60), every other record
  // of the packet is a frame of its layout's size.
  const std::size_t frameSize = busFormat == BUS_FORMAT_CAN_FD || busFormat == BUS_FORMAT_CAN_FD_DUAL ? 72 : 16;
  // The host holds one rule, so the latest call sets the frame size for every packet but 43, whose
  // case is repeated here because SetUp's rule is replaced. frameSize is captured by value as the
  // rule outlives this call.
  Traffic().SetLengthRule([frameSize](uint32_t packetId, const uint8_t* record) -> std::size_t {
    if (packetId == 43) return 272;
    // Clearing bit 0x40 lets one comparison match 0x20 and 0x60; an fd frame starting with 0x41
    // becomes 0x01 and gets frameSize.
    return (record[0] & ~0x40) == 0x20 ? 16 : frameSize;
  });
  return *packet;
}

CVarnexDemoPacketTrafficFlexRay& TrafficTest::AddFlexRayPacket(uint16_t busFormat, double rate) {
  auto* packet = static_cast<CVarnexDemoPacketTrafficFlexRay*>(
      m_flexRayModule.AddChildNode(NODE_KIND_PACKET, PACKET_TYPE_TRAFFIC));
  EXPECT_NE(packet, nullptr);
  EXPECT_EQ(packet->SetBusFormat(busFormat), S_OK);
  EXPECT_EQ(packet->SetSampleRate(rate, ET_RATE_UNIT_PER_SECOND), S_OK);
  // The length rules recognise FlexRay records by this identifier alone; with another one they
  // would be cut to the wrong size.
  QorTest::SetNodeId(*packet, 43);
  return *packet;
}
