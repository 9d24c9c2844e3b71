// Fuzz target: any bytes as the file of a record-file channel, replayed through 32 timer ticks of a
// manual clock in a system of its own.
//
// The 4-byte header, which the channel does not interpret, sets the run: byte 0 the channel's data
// length (0 to 32; 0 takes that of its data type), byte 1 the period (1, 2, 4 or 8 host ticks), byte 2
// the host ticks between two timer ticks (1 to 16), and byte 3, when its top bit is set, cuts the file
// during the replay (after timer tick byte3 & 15, to (byte3 >> 4 & 7) eighths of its size).
//
// The model below reads the same file as a list of records and predicts every delivery: the time
// stamps start, start + period, ... with nothing skipped, and the record buffer as each record leaves
// it (its first bytes replaced, a longer record cut to the buffer). A file without a whole record
// delivers nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Configuration/TypeCodes.h"
#include "Configuration/VarnexDemoSystem.h"
#include "Driver/DriverState.h"
#include "Driver/EntryPoints.h"
#include "Packets/VarnexDemoPacketFromFile.h"
#include "RtQorApi/QorTestSeams.h"
#include "ScratchFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kTimerTicks = 32;
constexpr int64_t kStart = 1000;
constexpr double kTicksPerSecond = 1000.0;

void Fail(const char* what, std::size_t delivery) {
  std::fprintf(stderr, "FuzzRecordFile: %s (delivery %zu)\n", what, delivery);
  std::abort();
}

struct Delivery {
  int64_t timeStamp;
  Bytes bytes;
};

std::vector<Delivery> g_deliveries;
std::size_t g_recordLength = 0;

int32_t QOR_CDECL OnData(uint32_t, int32_t, const int64_t* timeStamp, int32_t, const void* value) {
  const auto* bytes = static_cast<const uint8_t*>(value);
  g_deliveries.push_back({*timeStamp, Bytes(bytes, bytes + g_recordLength)});
  return 0;
}

struct RunSettings {
  uint32_t dataLength;
  int64_t period;
  int64_t step;
  bool cuts;
  int cutAfterTick;
  std::size_t cutSize;
};

RunSettings SettingsOf(const uint8_t* data, std::size_t size) {
  uint8_t header[4] = {};
  if (size > 0) std::memcpy(header, data, size < 4 ? size : 4);
  RunSettings run{};
  run.dataLength = header[0] % 33u;
  run.period = int64_t{1} << (header[1] % 4);
  run.step = 1 + header[2] % 16;
  run.cuts = (header[3] & 0x80) != 0;
  run.cutAfterTick = header[3] & 15;
  run.cutSize = size * ((header[3] >> 4) & 7) / 8;
  return run;
}

// The records that the channel can deliver from the file, in file order. loadedSize is the size the
// file had when the channel opened it, readableSize what it holds now (smaller after a cut). A record
// counts when it lies whole within the loaded size and the part of it that the buffer takes (its first
// bufferSize bytes) can still be read: the rest of a longer record is skipped, not read, so a cut
// there goes unseen.
std::vector<Bytes> DeliverableRecords(const uint8_t* data, std::size_t loadedSize, std::size_t readableSize,
                                      std::size_t bufferSize) {
  std::vector<Bytes> records;
  uint64_t at = CVarnexDemoPacketFromFile::kFirstRecordOffset;
  while (at + 4 <= readableSize) {
    const uint64_t length = static_cast<uint64_t>(data[at]) | static_cast<uint64_t>(data[at + 1]) << 8 |
                            static_cast<uint64_t>(data[at + 2]) << 16 | static_cast<uint64_t>(data[at + 3]) << 24;
    const uint64_t kept = length < bufferSize ? length : bufferSize;
    if (at + 4 + length > loadedSize || at + 4 + kept > readableSize) break;
    records.emplace_back(data + at + 4, data + at + 4 + kept);
    at += 4 + length;
  }
  return records;
}

// What the channel is expected to do, one delivery at a time.
class CReplayModel {
 public:
  CReplayModel(std::vector<Bytes> records, std::size_t bufferSize) : m_records(std::move(records)), m_buffer(bufferSize) {}

  // After a cut fewer records are left; replay goes on with the record that would have come next when
  // it is still there, else with the first.
  void Cut(std::vector<Bytes> records) {
    m_records = std::move(records);
    if (m_next >= m_records.size()) m_next = 0;
  }
  // False when there is no record to deliver (the channel stays where it is).
  bool Next() {
    if (m_records.empty()) return false;
    const Bytes& record = m_records[m_next];
    if (!record.empty()) std::memcpy(m_buffer.data(), record.data(), record.size());
    m_next = (m_next + 1) % m_records.size();
    return true;
  }
  const Bytes& Buffer() const { return m_buffer; }

 private:
  std::vector<Bytes> m_records;
  Bytes m_buffer;
  std::size_t m_next = 0;
};

CScratchFile& RecordFile() {
  static CScratchFile file("records.bin");
  return file;
}

CVarnexDemoPacketFromFile& AddChannel(const RunSettings& run) {
  auto* system = static_cast<CVarnexDemoSystem*>(g_configuration.AddSystem(NODE_KIND_SYSTEM, SYSTEM_TYPE_DEMO));
  CQorNode* module = system->AddChildNode(NODE_KIND_MODULE, MODULE_TYPE_PERIODIC);
  auto* packet = static_cast<CVarnexDemoPacketFromFile*>(
      module->AddChildNode(NODE_KIND_PACKET, PACKET_TYPE_FROM_FILE_FIRST + run.dataLength % 10));
  packet->SetDataLength(run.dataLength);
  packet->SetSampleRate(kTicksPerSecond / static_cast<double>(run.period), ET_RATE_UNIT_PER_SECOND);
  VARIANT name{};
  name.vt = VT_BSTR;
  name.bstrVal = const_cast<WCHAR*>(RecordFile().WidePath());
  packet->WriteParameter(PARAMETER_FILE_NAME, &name);
  packet->LoadParameters(0);
  return *packet;
}

// Fires the timer kTimerTicks times, cutting the file where the run says, and checks after each tick
// that exactly the samples due by then arrived, as the model predicts them.
void Replay(const RunSettings& run, const uint8_t* data, std::size_t size, CReplayModel& model, CMsrTimer& timer) {
  std::size_t checked = 0;
  bool stuck = false;
  for (int tick = 0; tick < kTimerTicks; ++tick) {
    if (run.cuts && tick == run.cutAfterTick + 1) {
      RecordFile().Truncate(run.cutSize);
      model.Cut(DeliverableRecords(data, size, run.cutSize, g_recordLength));
    }
    QorTest::AdvanceTimeStamp(run.step);
    const int64_t now = CQorNode::GetTimeStamp();
    QorTest::FireTimer(timer);
    // Every sample due by now, unless the file has no record left to give.
    while (!stuck && kStart + static_cast<int64_t>(checked) * run.period <= now) {
      if (!model.Next()) {
        stuck = true;
        break;
      }
      if (checked >= g_deliveries.size()) Fail("a due record was not delivered", checked);
      const Delivery& delivery = g_deliveries[checked];
      if (delivery.timeStamp != kStart + static_cast<int64_t>(checked) * run.period) Fail("time stamp", checked);
      if (delivery.bytes != model.Buffer()) Fail("record bytes", checked);
      ++checked;
    }
    if (g_deliveries.size() != checked) Fail("more records delivered than due", checked);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QorTest::UseManualClock(true);
  QorTest::SetTimeStampFrequency(kTicksPerSecond);
  QorTest::UseManualTimers(true);
  SetCallbacks(&OnData, 0, nullptr, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const RunSettings run = SettingsOf(data, size);
  RecordFile().Write(data, size);
  CVarnexDemoPacketFromFile& packet = AddChannel(run);
  if (!packet.IsFileOpen()) Fail("the record file did not open", 0);
  g_recordLength = packet.GetRecordBufferSize();
  CReplayModel model(DeliverableRecords(data, size, size, g_recordLength), g_recordLength);

  g_deliveries.clear();
  QorTest::SetTimeStamp(kStart);
  if (PrepareAcquisition(0) != S_OK) Fail("PrepareAcquisition refused", 0);
  StartAcquisition(0);
  if (QorTest::GetRunningTimerCount() != 1) Fail("no timer runs", 0);
  CMsrTimer& timer = *QorTest::GetRunningTimer(0);

  Replay(run, data, size, model, timer);
  StopAcquisition(0);
  g_configuration.Clear();
  return 0;
}
