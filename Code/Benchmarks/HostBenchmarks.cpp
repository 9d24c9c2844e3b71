// The host's cost of a sample as qorhost pays it: the data callback (CSampleCollector: the channel's
// lookup, the copy into the queue) and the writer thread's side (the pop and the channel's lookup
// again), for configurations of N channels with the host's numbering (a module's identifier between
// every 100 channels). Flat from 10 to 10000 channels is the aim: the lookup must not grow with them.
// All on one thread, so that the figure is the work and not the threads' hand-over.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ChannelCatalog.h"
#include "SampleCollector.h"
#include "SampleQueue.h"

namespace {

constexpr uint32_t kChannelsPerModule = 100;

std::vector<SChannel> HostNumberedChannels(uint32_t count) {
  std::vector<SChannel> channels;
  // 1 the configuration, 2 the system, then each module followed by its channels.
  uint32_t id = 2;
  for (uint32_t i = 0; i < count; ++i) {
    if (i % kChannelsPerModule == 0) ++id;
    SChannel channel;
    channel.id = ++id;
    channel.name = "channel";
    channel.valueBytes = 8;
    channels.push_back(channel);
  }
  return channels;
}

void BM_HostSample(benchmark::State& state) {
  const CChannelCatalog catalog(HostNumberedChannels(static_cast<uint32_t>(state.range(0))));
  CSampleQueue queue(1024, catalog.LargestSample());
  CSampleCollector collector(catalog, queue);
  std::vector<uint32_t> ids;
  for (const SChannel& channel : catalog.Channels()) ids.push_back(channel.id);
  const uint64_t value = 0x3FF0000000000000u;
  SSample sample;
  std::size_t next = 0;
  int64_t timeStamp = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    // One tick's worth: every channel delivers one sample, in the order of the tree.
    for (std::size_t k = 0; k < ids.size(); ++k) {
      collector.OnData(ids[next], timeStamp, &value);
      if (++next == ids.size()) next = 0, ++timeStamp;
      queue.TryPop(sample);
      found += catalog.IndexOf(sample.packetId);
    }
  }
  benchmark::DoNotOptimize(found);
  const auto samples = static_cast<double>(state.iterations()) * static_cast<double>(ids.size());
  state.counters["s_per_sample"] =
      benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["dropped"] = static_cast<double>(collector.TotalDropped());
}
BENCHMARK(BM_HostSample)->ArgName("channels")->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace
