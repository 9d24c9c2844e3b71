// Configuration load and save (one that writes, one that finds the same bytes) with 10 to 10000
// channels; "s_per_channel" must stay flat.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchmarkTree.h"
#include "Configuration/TypeCodes.h"
#include "Configuration/VarnexDemoConfiguration.h"
#include "Driver/DriverState.h"
#include "Driver/HardwareSteps.h"

namespace {

std::basic_string<WCHAR> WidePath(const std::filesystem::path& path) {
  const std::string narrow = path.string();
  return std::basic_string<WCHAR>(narrow.begin(), narrow.end());
}

// Loads an empty file (which names the driver of the systems to save), builds count sawtooth channels
// in one system and saves them; returns the file's path.
std::basic_string<WCHAR> SaveChannels(CBenchmarkTree& tree, int count) {
  const auto path = WidePath(
      tree.WriteFile("configuration.json", R"({"format": "RtQorConfiguration", "version": 1, "systems": []})"));
  if (FAILED(g_configuration.Load(path.c_str(), VARNEXDEMO_DRIVER_ID))) throw std::runtime_error("no empty load");
  CVarnexDemoSystem& system = tree.AddSystem();
  for (int i = 0; i < count; ++i) tree.AddChannel(system, MODULE_TYPE_PERIODIC, PACKET_TYPE_SAWTOOTH, 100.0);
  if (FAILED(g_configuration.Save(path.c_str()))) throw std::runtime_error("the configuration was not saved");
  return path;
}

// Seconds per channel, printed with an SI prefix (n for ns, u for us).
benchmark::Counter PerChannel(int count) {
  return benchmark::Counter(static_cast<double>(count),
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ConfigurationLoad(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  CBenchmarkTree tree;
  const auto path = SaveChannels(tree, count);
  for (auto _ : state) {
    if (FAILED(g_configuration.Load(path.c_str(), VARNEXDEMO_DRIVER_ID))) state.SkipWithError("load failed");
  }
  state.counters["s_per_channel"] = PerChannel(count);
}
BENCHMARK(BM_ConfigurationLoad)->RangeMultiplier(10)->Range(10, 10000)->ArgName("channels")->Unit(benchmark::kMicrosecond);

void BM_ConfigurationSave(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  CBenchmarkTree tree;
  const auto path = SaveChannels(tree, count);
  // A save of unchanged bytes writes nothing: each save here renames the system, so that it writes.
  CNode* system = g_configuration.GetChildNode(0);
  bool renamed = false;
  for (auto _ : state) {
    renamed = !renamed;
    system->SetName(renamed ? QOR_TEXT("Benchmark system A") : QOR_TEXT("Benchmark system B"));
    if (FAILED(g_configuration.Save(path.c_str()))) state.SkipWithError("save failed");
  }
  state.counters["s_per_channel"] = PerChannel(count);
}
BENCHMARK(BM_ConfigurationSave)->RangeMultiplier(10)->Range(10, 10000)->ArgName("channels")->Unit(benchmark::kMicrosecond);

}  // namespace

// A save that finds the bytes the file holds: the text is measured and compared, nothing is written.
void BM_ConfigurationSaveSameBytes(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  CBenchmarkTree tree;
  const auto path = SaveChannels(tree, count);
  for (auto _ : state) {
    if (FAILED(g_configuration.Save(path.c_str()))) state.SkipWithError("save failed");
  }
  state.counters["s_per_channel"] = PerChannel(count);
}
BENCHMARK(BM_ConfigurationSaveSameBytes)
    ->RangeMultiplier(10)
    ->Range(10, 10000)
    ->ArgName("channels")
    ->Unit(benchmark::kMicrosecond);
