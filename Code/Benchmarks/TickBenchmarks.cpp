// The cost of a tick: the default demo system with nothing due and with one sample due on every
// channel; the tick's scaling with the number of packets; SetPacketValue's search against the number
// of packets. The per-packet figures ("s_per_packet") must stay flat as the count grows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>

#include "BenchmarkTree.h"
#include "Configuration/DemoSystemBuilder.h"
#include "Configuration/TypeCodes.h"
#include "Driver/DriverState.h"
#include "Driver/EntryPoints.h"
#include "Packets/VarnexDemoPacket.h"
#include "RtQorApi/QorTestSeams.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds per packet, printed with an SI prefix (n for ns).
benchmark::Counter PerPacket(int count) {
  return benchmark::Counter(static_cast<double>(count),
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

double SecondsSince(Clock::time_point begin) { return std::chrono::duration<double>(Clock::now() - begin).count(); }

CVarnexDemoSystem& BuildDefaultSystem() {
  if (FAILED(CDemoSystemBuilder(g_configuration).Build())) throw std::runtime_error("the default system was not built");
  return *static_cast<CVarnexDemoSystem*>(g_configuration.GetChildNode(0));
}

void BM_DefaultSystemTickNothingDue(benchmark::State& state) {
  CBenchmarkTree tree;
  CVarnexDemoSystem& system = BuildDefaultSystem();
  QorTest::SetTimeStamp(1000);
  tree.Start();
  // Every channel is due at 1000: one tick before it finds none due.
  QorTest::SetTimeStamp(999);
  for (auto _ : state) benchmark::DoNotOptimize(system.ProcessActivePackets());
  state.counters["packets"] = system.GetActivePackets().GetSize();
}
BENCHMARK(BM_DefaultSystemTickNothingDue);

void BM_DefaultSystemTickOneSampleEach(benchmark::State& state) {
  CBenchmarkTree tree;
  CVarnexDemoSystem& system = BuildDefaultSystem();
  constexpr int64_t kDue = 1000;
  QorTest::SetTimeStamp(kDue);
  tree.Start();
  const CNodeArray& packets = system.GetActivePackets();
  for (auto _ : state) {
    // Every channel due once more at kDue; not measured.
    for (int i = 0; i < packets.GetSize(); ++i) static_cast<CVarnexDemoPacket*>(packets.GetAt(i))->BeginAcquisition(kDue);
    const auto begin = Clock::now();
    system.ProcessActivePackets();
    state.SetIterationTime(SecondsSince(begin));
  }
  state.counters["packets"] = packets.GetSize();
}
BENCHMARK(BM_DefaultSystemTickOneSampleEach)->UseManualTime();

// A system of count sawtooth channels at one rate; a tick with nothing due (arg 1 = 0) or with one
// sample due on each (arg 1 = 1).
void BM_TickScaling(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  const bool oneDue = state.range(1) != 0;
  CBenchmarkTree tree;
  CVarnexDemoSystem& system = tree.AddSystem();
  for (int i = 0; i < count; ++i) tree.AddChannel(system, MODULE_TYPE_PERIODIC, PACKET_TYPE_SAWTOOTH, 1000.0);
  QorTest::SetTimeStamp(1000);
  tree.Start();
  const int64_t period = static_cast<CVarnexDemoPacket*>(system.GetActivePackets().GetAt(0))->GetPeriod();
  if (!oneDue) QorTest::SetTimeStamp(999);
  for (auto _ : state) {
    system.ProcessActivePackets();
    if (oneDue) QorTest::AdvanceTimeStamp(period);
  }
  state.counters["s_per_packet"] = PerPacket(count);
}
BENCHMARK(BM_TickScaling)->ArgsProduct({{10, 100, 1000, 10000}, {0, 1}})->ArgNames({"packets", "due"});

// SetPacketValue for the last of count output channels: the search goes through every packet before it.
void BM_SetPacketValue(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  CBenchmarkTree tree;
  CVarnexDemoSystem& system = tree.AddSystem();
  CPacket* last = nullptr;
  for (int i = 0; i < count; ++i) last = &tree.AddChannel(system, MODULE_TYPE_OUTPUTS, PACKET_TYPE_ANALOG_OUT, 50.0);
  tree.Start();
  const uint32_t id = last->GetId();
  uint16_t value = 0;
  for (auto _ : state) {
    ++value;
    benchmark::DoNotOptimize(SetPacketValue(id, 0, 0, sizeof value, &value));
  }
  state.counters["s_per_packet"] = PerPacket(count);
}
BENCHMARK(BM_SetPacketValue)->RangeMultiplier(10)->Range(10, 10000)->ArgName("packets");

}  // namespace
