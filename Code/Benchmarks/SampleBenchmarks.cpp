// The cost of one sample of each channel class against the floor of the scheduling loop.
//
// Each iteration is one tick after a gap of kSamplesPerTick periods, so the channel delivers that many
// samples in one call of ProcessActivePackets. The floor runs the same loop over the same number of
// samples with only an indirect call and the host's callback in it. Every figure comes with its ratio
// to the floor ("x_floor"), which is what to compare across machines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

#include "BenchmarkSink.h"
#include "BenchmarkTree.h"
#include "Configuration/TypeCodes.h"
#include "Packets/VarnexDemoPacket.h"
#include "Packets/VarnexDemoPacketFile.h"
#include "Packets/VarnexDemoPacketFromFile.h"
#include "RtQorApi/QorTestSeams.h"

namespace {

constexpr int64_t kSamplesPerTick = 10000;
constexpr double kSampleRate = 1000.0;  // samples per second: a period of 10000 ticks

using Clock = std::chrono::steady_clock;

// One floor tick: kSamplesPerTick samples due at once.
int64_t FloorTick(int64_t next, int64_t now, int64_t period, uint64_t& value) {
  const FLOOR_CALCULATE calculate = g_floorCalculate;
  while (next <= now) {
    calculate(value, next);
    BenchmarkSink::OnData(1, 1, &next, 0, &value);
    next += period;
  }
  return next;
}

// Seconds per sample of the floor as BM_Floor measured it; it runs first (registered first).
double g_measuredFloor = 0.0;

// Seconds per sample of the floor: BM_Floor's figure, or, when a filter left it out, the best of several
// runs, measured once per program (2000 runs, so that
// clock ramp-up and cold caches of the first runs do not count).
double FloorSecondsPerSample() {
  if (g_measuredFloor > 0.0) return g_measuredFloor;
  static const double floor = [] {
    constexpr int64_t period = 10000;
    uint64_t value = 0;
    int64_t next = 0;
    double best = 1e9;
    for (int run = 0; run < 2000; ++run) {
      const auto begin = Clock::now();
      next = FloorTick(next, next + (kSamplesPerTick - 1) * period, period, value);
      const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
      best = std::min(best, seconds / kSamplesPerTick);
    }
    benchmark::DoNotOptimize(value);
    return best;
  }();
  return floor;
}

void ReportPerSample(benchmark::State& state, double seconds, int64_t samples) {
  const double perSample = seconds / static_cast<double>(samples);
  state.counters["ns_per_sample"] = perSample * 1e9;
  state.counters["x_floor"] = perSample / FloorSecondsPerSample();
  state.SetItemsProcessed(samples);
}

void BM_Floor(benchmark::State& state) {
  constexpr int64_t period = 10000;
  uint64_t value = 0;
  int64_t next = 0;
  double seconds = 0.0;
  int64_t samples = 0;
  for (auto _ : state) {
    const auto begin = Clock::now();
    next = FloorTick(next, next + (kSamplesPerTick - 1) * period, period, value);
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    samples += kSamplesPerTick;
  }
  benchmark::DoNotOptimize(value);
  if (samples > 0) g_measuredFloor = seconds / static_cast<double>(samples);
  ReportPerSample(state, seconds, samples);
}
BENCHMARK(BM_Floor)->UseManualTime();

// What a channel kind needs before it can run: parameters, files.
using CHANNEL_SET_UP = void (*)(CBenchmarkTree& tree, CPacket& packet);

struct BenchmarkChannel {
  const char* name;
  uint16_t moduleType;
  uint16_t packetType;
  uint16_t busFormat;  // 0: none
  CHANNEL_SET_UP setUp;
};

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
    {"Sine", MODULE_TYPE_PERIODIC, PACKET_TYPE_SINE, 0, &LoadOnly},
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
  tree.Start();
  // Traffic channels deliver a period's records every ten samples' time: take the packet's own period.
  const int64_t period = static_cast<CVarnexDemoPacket&>(packet).GetPeriod();
  double seconds = 0.0;
  int64_t samples = 0;
  for (auto _ : state) {
    QorTest::AdvanceTimeStamp(kSamplesPerTick * period);
    const auto begin = Clock::now();
    system.ProcessActivePackets();
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    samples += kSamplesPerTick;
  }
  // 1 for number channels; the traffic channels deliver several records per period.
  state.counters["records_per_sample"] =
      static_cast<double>(BenchmarkSink::Count()) / static_cast<double>(samples > 0 ? samples : 1);
  ReportPerSample(state, seconds, samples);
}

const int kRegistered = [] {
  for (const BenchmarkChannel& channel : kChannels) {
    benchmark::RegisterBenchmark((std::string("BM_Sample/") + channel.name).c_str(), &BM_Sample, channel)
        ->UseManualTime();
  }
  return 0;
}();

}  // namespace
