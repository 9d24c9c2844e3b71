// The cost of one sample of each channel class against the contract's floor.
//
// Each iteration is one tick after a gap of kSamplesPerTick periods, so the channel delivers that many
// samples in one call of ProcessActivePackets. The contract's floor (ContractFloor.h: a virtual
// Process, a virtual Calculate, the callback from its atomic pointer, the same catch-up loop and the
// same sink) runs the same number of samples with the same period and time stamps in the same
// iteration, right after the channel, so that both see the same machine: a loaded machine slows
// both. Every figure is the median over the iterations (per-sample seconds of one tick), the floor's
// included, whatever filter is given; "x_floor" is the median of the iterations' ratios channel /
// floor, which is what to compare across machines. Number channels are measured against the sawtooth
// floor, the sine against the sine floor (with sin in it), traffic channels against the sawtooth floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchmarkSink.h"
#include "BenchmarkTree.h"
#include "Configuration/TypeCodes.h"
#include "ContractFloor.h"
#include "Packets/VarnexDemoPacket.h"
#include "Packets/VarnexDemoPacketFile.h"
#include "Packets/VarnexDemoPacketFromFile.h"
#include "RtQorApi/QorTestSeams.h"

namespace {

constexpr int64_t kSamplesPerTick = 10000;
constexpr double kSampleRate = 1000.0;  // samples per second: a period of 10000 ticks

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point begin) { return std::chrono::duration<double>(Clock::now() - begin).count(); }

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

enum class FloorKind { kSawtooth, kSine };

// A floor packet that falls due kSamplesPerTick times per tick, like the channel beside it.
class CFloorRun {
 public:
  CFloorRun(FloorKind kind, int64_t period, int64_t start = 0)
      : m_packet(kind == FloorKind::kSine ? MakeSineFloor(period, kBenchmarkTicksPerSecond, start)
                                          : MakeSawtoothFloor(period)),
        m_period(period),
        m_now(start) {}

  // Seconds per sample of one tick.
  double Tick() {
    m_now += kSamplesPerTick * m_period;
    const auto begin = Clock::now();
    FloorTick(*m_packet, m_now);
    return SecondsSince(begin) / kSamplesPerTick;
  }

 private:
  std::unique_ptr<CFloorPacket> m_packet;
  const int64_t m_period;
  // Due first at the channel's start (0 on the manual clock unless the channel says otherwise): the
  // time stamps, and so the sine's arguments, are the channel's.
  int64_t m_now;
};

// The one-call floor: the same loop shape with an indirect call and the callback only, no packet.
int64_t IndirectCallTick(int64_t next, int64_t now, int64_t period, uint64_t& value) {
  const FLOOR_CALCULATE calculate = g_floorCalculate;
  while (next <= now) {
    calculate(value, next);
    BenchmarkSink::OnData(1, 1, &next, 0, &value);
    next += period;
  }
  return next;
}

constexpr int64_t kPeriod = static_cast<int64_t>(kBenchmarkTicksPerSecond / kSampleRate);

void BM_ContractFloor(benchmark::State& state, FloorKind kind) {
  CFloorRun floor(kind, kPeriod);
  std::vector<double> perSample;
  for (auto _ : state) {
    const double seconds = floor.Tick();
    state.SetIterationTime(seconds * kSamplesPerTick);
    perSample.push_back(seconds);
  }
  state.counters["ns_per_sample"] = Median(perSample) * 1e9;
  state.SetItemsProcessed(static_cast<int64_t>(perSample.size()) * kSamplesPerTick);
}
BENCHMARK_CAPTURE(BM_ContractFloor, Sawtooth, FloorKind::kSawtooth)->UseManualTime();
BENCHMARK_CAPTURE(BM_ContractFloor, Sine, FloorKind::kSine)->UseManualTime();

// The loop with an indirect call and the host's callback in it, beside the sawtooth contract floor:
// what the contract's virtual calls and packet add to a bare loop.
void BM_IndirectCallFloor(benchmark::State& state) {
  CFloorRun floor(FloorKind::kSawtooth, kPeriod);
  uint64_t value = 0;
  int64_t next = 0;
  std::vector<double> perSample;
  std::vector<double> ratios;
  for (auto _ : state) {
    const auto begin = Clock::now();
    next = IndirectCallTick(next, next + (kSamplesPerTick - 1) * kPeriod, kPeriod, value);
    const double seconds = SecondsSince(begin) / kSamplesPerTick;
    state.SetIterationTime(seconds * kSamplesPerTick);
    perSample.push_back(seconds);
    ratios.push_back(seconds / floor.Tick());
  }
  benchmark::DoNotOptimize(value);
  state.counters["ns_per_sample"] = Median(perSample) * 1e9;
  state.counters["x_floor"] = Median(ratios);
  state.SetItemsProcessed(static_cast<int64_t>(perSample.size()) * kSamplesPerTick);
}
BENCHMARK(BM_IndirectCallFloor)->UseManualTime();

// What a channel kind needs before it can run: parameters, files.
using CHANNEL_SET_UP = void (*)(CBenchmarkTree& tree, CPacket& packet);

struct BenchmarkChannel {
  const char* name;
  uint16_t moduleType;
  uint16_t packetType;
  uint16_t busFormat;  // 0: none
  CHANNEL_SET_UP setUp;
  FloorKind floor = FloorKind::kSawtooth;
  // The manual clock's time at the start of the acquisition.
  int64_t start = 0;
};

// A host clock of 100 ns ticks counted from 1601, as it stands today: the sine's angles are near
// 1.3e10 radians.
constexpr int64_t kHostClockToday = 130000000000000000;

void LoadOnly(CBenchmarkTree&, CPacket& packet) { packet.LoadParameters(0); }

void WriteText(CPacket& packet, const WCHAR* name, const std::string& text) {
  std::basic_string<WCHAR> wide(text.begin(), text.end());
  VARIANT value{};
  value.vt = VT_BSTR;
  value.bstrVal = wide.data();
  if (FAILED(packet.WriteParameter(name, &value))) throw std::runtime_error("parameter not written");
  packet.LoadParameters(0);
}

// The 8-byte values 0, 1, 2, ... as the channels' sources hold them.
constexpr int kSourceValues = 1000;

std::string Base64Of(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 2]);
    for (std::size_t k = 0; k < 4; ++k) text += i + k <= bytes.size() ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return text;
}

void DataString(CBenchmarkTree&, CPacket& packet) {
  std::string bytes;
  for (int64_t v = 0; v < kSourceValues; ++v) bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
  WriteText(packet, PARAMETER_DATA_STRING, Base64Of(bytes));
}

// A header of 4 bytes, then records of a 32-bit little-endian length and 8 bytes each.
void RecordFile(CBenchmarkTree& tree, CPacket& packet) {
  std::string file = "HDR!";
  for (int64_t v = 0; v < kSourceValues; ++v) {
    const uint32_t length = sizeof v;
    file.append(reinterpret_cast<const char*>(&length), sizeof length);
    file.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  WriteText(packet, PARAMETER_FILE_NAME, tree.WriteFile("records.bin", file).string());
}

constexpr BenchmarkChannel kChannels[] = {
    {"Sawtooth", MODULE_TYPE_PERIODIC, PACKET_TYPE_SAWTOOTH, 0, &LoadOnly},
    {"Sine", MODULE_TYPE_PERIODIC, PACKET_TYPE_SINE, 0, &LoadOnly, FloorKind::kSine},
    {"SineAtHostClockToday", MODULE_TYPE_PERIODIC, PACKET_TYPE_SINE, 0, &LoadOnly, FloorKind::kSine, kHostClockToday},
    {"Rectangle", MODULE_TYPE_PERIODIC, PACKET_TYPE_RECTANGLE, 0, &LoadOnly},
    {"DigitalInput", MODULE_TYPE_PERIODIC, PACKET_TYPE_DIO, 0, &LoadOnly},
    {"DataString", MODULE_TYPE_PERIODIC, PACKET_TYPE_FILE, 0, &DataString},
    {"RecordFile", MODULE_TYPE_PERIODIC, PACKET_TYPE_FROM_FILE_FIRST, 0, &RecordFile},
    {"AnalogOutput", MODULE_TYPE_OUTPUTS, PACKET_TYPE_ANALOG_OUT, 0, &LoadOnly},
    {"DigitalOutput", MODULE_TYPE_OUTPUTS, PACKET_TYPE_DIGITAL_OUT, 0, &LoadOnly},
    {"Can", MODULE_TYPE_TRAFFIC, PACKET_TYPE_TRAFFIC, BUS_FORMAT_CAN, &LoadOnly},
    {"CanFd", MODULE_TYPE_TRAFFIC, PACKET_TYPE_TRAFFIC, BUS_FORMAT_CAN_FD, &LoadOnly},
    {"CanDual", MODULE_TYPE_TRAFFIC, PACKET_TYPE_TRAFFIC, BUS_FORMAT_CAN_DUAL, &LoadOnly},
    {"CanFdDual", MODULE_TYPE_TRAFFIC, PACKET_TYPE_TRAFFIC, BUS_FORMAT_CAN_FD_DUAL, &LoadOnly},
    {"FlexRay", MODULE_TYPE_TRAFFIC_FLEXRAY, PACKET_TYPE_TRAFFIC, BUS_FORMAT_FLEXRAY_DUAL, &LoadOnly},
};

void BM_Sample(benchmark::State& state, const BenchmarkChannel& channel) {
  CBenchmarkTree tree;
  CVarnexDemoSystem& system = tree.AddSystem();
  CPacket& packet = tree.AddChannel(system, channel.moduleType, channel.packetType, kSampleRate);
  if (channel.busFormat != 0) packet.SetBusFormat(channel.busFormat);
  channel.setUp(tree, packet);
  QorTest::SetTimeStamp(channel.start);
  tree.Start();
  // Traffic channels deliver a period's records every ten samples' time: take the packet's own period.
  const int64_t period = static_cast<CVarnexDemoPacket&>(packet).GetPeriod();
  CFloorRun floor(channel.floor, period, channel.start);
  std::vector<double> perSample;
  std::vector<double> floorPerSample;
  std::vector<double> ratios;
  uint64_t records = 0;
  for (auto _ : state) {
    QorTest::AdvanceTimeStamp(kSamplesPerTick * period);
    const uint64_t recordsBefore = BenchmarkSink::Count();
    const auto begin = Clock::now();
    system.ProcessActivePackets();
    const double elapsed = SecondsSince(begin);
    records += BenchmarkSink::Count() - recordsBefore;
    state.SetIterationTime(elapsed);
    perSample.push_back(elapsed / kSamplesPerTick);
    floorPerSample.push_back(floor.Tick());
    ratios.push_back(perSample.back() / floorPerSample.back());
  }
  const auto samples = static_cast<int64_t>(perSample.size()) * kSamplesPerTick;
  // 1 for number channels; the traffic channels deliver several records per period.
  state.counters["records_per_sample"] = static_cast<double>(records) / static_cast<double>(samples > 0 ? samples : 1);
  state.counters["ns_per_sample"] = Median(perSample) * 1e9;
  state.counters["floor_ns"] = Median(floorPerSample) * 1e9;
  state.counters["x_floor"] = Median(ratios);
  state.SetItemsProcessed(samples);
}

const int kRegistered = [] {
  for (const BenchmarkChannel& channel : kChannels) {
    benchmark::RegisterBenchmark((std::string("BM_Sample/") + channel.name).c_str(), &BM_Sample, channel)
        ->UseManualTime();
  }
  return 0;
}();

}  // namespace
