// How exact a live acquisition is: the default demo system with the real clock and the real timers,
// driven through the module's entry points as a host drives it.
//
//   VarnexRealTimeBenchmark [SECONDS]     (default 10)
//
// Figures:
// - tick lateness: for the fastest channel (one sample per tick), arrival minus the tick's ideal
//   deadline. The deadline grid of the timer is offset from the sample grid by a constant below one
//   period, which the program takes as the smallest arrival delay seen; the figures are therefore
//   lateness against the best tick of the run (p50, p99, max).
// - per channel: samples delivered against the count its rate predicts from the start to the stop
//   (the last due sample may fall between the last tick and the stop: off by one is expected).
// - CPU time of the process as a share of the elapsed time, beside the same share for a bare timer of
//   the host library ticking every millisecond with an empty callback: the cost of the wake-ups alone,
//   which no plug-in can go below.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchmarkTree.h"
#include "Driver/DriverState.h"
#include "Driver/EntryPoints.h"

namespace {

struct Arrival {
  uint32_t packetId;
  int64_t timeStamp;
  int64_t arrival;
};

// Filled by the timer thread, read after the stop; sized for the longest run at the default rates.
std::vector<Arrival> g_arrivals;
std::atomic<std::size_t> g_arrivalCount{0};

int32_t QOR_CDECL OnData(uint32_t packetId, int32_t, const int64_t* timeStamp, int32_t, const void*) {
  const std::size_t index = g_arrivalCount.fetch_add(1, std::memory_order_relaxed);
  if (index < g_arrivals.size()) g_arrivals[index] = {packetId, *timeStamp, CQorNode::GetTimeStamp()};
  return 0;
}

int32_t QOR_CDECL OnProgress(uint32_t, const WCHAR*) { return 0; }

double Percentile(std::vector<int64_t> values, double share) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return static_cast<double>(values[index]);
}

struct ChannelInfo {
  std::string name;
  double rate;
};

std::string Narrow(const WCHAR* text) {
  std::string result;
  for (; text != nullptr && *text != 0; ++text) result.push_back(*text < 128 ? static_cast<char>(*text) : '?');
  return result;
}

std::map<uint32_t, ChannelInfo> ChannelsOfTheTree() {
  std::map<uint32_t, ChannelInfo> channels;
  for (uint16_t s = 0; s < g_configuration.GetChildNodeCount(); ++s) {
    const auto* system = static_cast<const CSystem*>(g_configuration.GetChildNode(s));
    for (uint16_t p = 0; p < system->GetPacketCount(); ++p) {
      const CPacket* packet = system->GetPacket(p);
      channels[packet->GetId()] = {Narrow(packet->GetName()), packet->GetSampleRate()};
    }
  }
  return channels;
}

void QOR_CDECL EmptyTick(void*) {}

// CPU share of one core used by a 1 ms timer with an empty callback over the given time.
double TimerFloorShare(double seconds) {
  CMsrTimer timer;
  const std::clock_t cpuBegin = std::clock();
  const auto begin = std::chrono::steady_clock::now();
  if (FAILED(timer.Start(1, nullptr, &EmptyTick, ET_TIMER_PERIODIC_ABSOLUTE))) return 0.0;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  timer.Stop();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return static_cast<double>(std::clock() - cpuBegin) / CLOCKS_PER_SEC / elapsed;
}

int Fail(const char* step, HRESULT result) {
  std::fprintf(stderr, "%s failed: 0x%08X\n", step, static_cast<unsigned>(result));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (!(seconds > 0.0 && seconds <= 3600.0)) {
    std::fprintf(stderr, "SECONDS must be between 0 and 3600, not \"%s\"\n", argv[1]);
    return 2;
  }
  g_arrivals.resize(static_cast<std::size_t>(seconds * 2000.0) + 10000);

  const auto folder = std::filesystem::temp_directory_path() / "varnex-realtime-benchmark";
  std::filesystem::create_directories(folder);
  const std::string narrowPath = (folder / "configuration.json").string();
  std::ofstream(narrowPath) << R"({"format": "RtQorConfiguration", "version": 1, "systems": []})";
  const std::basic_string<WCHAR> path(narrowPath.begin(), narrowPath.end());

  HRESULT result = InitDriver(1, QOR_TEXT("real-time benchmark"), 0);
  if (FAILED(result)) return Fail("InitDriver", result);
  SetCallbacks(&OnData, 0, &OnProgress, 0);
  if ((result = DetectHardware(path.c_str(), 0)) != S_OK) return Fail("DetectHardware", result);
  const auto channels = ChannelsOfTheTree();
  const double timerFloor = TimerFloorShare(std::min(seconds, 3.0));

  const double frequency = CQorNode::GetTimeStampFrequency();
  const std::clock_t cpuBegin = std::clock();
  const int64_t begin = CQorNode::GetTimeStamp();
  if (FAILED(result = PrepareAcquisition(0))) return Fail("PrepareAcquisition", result);
  if (FAILED(result = StartAcquisition(0))) return Fail("StartAcquisition", result);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  StopAcquisition(0);
  const int64_t stop = CQorNode::GetTimeStamp();
  const std::clock_t cpuEnd = std::clock();
  FinishAcquisition(0);
  ExitDriver(0);

  const std::size_t count = std::min(g_arrivalCount.load(), g_arrivals.size());
  if (count == 0) {
    std::fprintf(stderr, "no sample arrived\n");
    return 1;
  }
  const int64_t start = std::min_element(g_arrivals.begin(), g_arrivals.begin() + static_cast<std::ptrdiff_t>(count),
                                         [](const Arrival& a, const Arrival& b) { return a.timeStamp < b.timeStamp; })
                            ->timeStamp;

  // The fastest channel ticks once per sample.
  uint32_t fastest = 0;
  double fastestRate = 0.0;
  for (const auto& [id, channel] : channels) {
    if (channel.rate > fastestRate) fastest = id, fastestRate = channel.rate;
  }
  std::vector<int64_t> delays;
  std::map<uint32_t, std::size_t> delivered;
  for (std::size_t i = 0; i < count; ++i) {
    ++delivered[g_arrivals[i].packetId];
    if (g_arrivals[i].packetId == fastest) delays.push_back(g_arrivals[i].arrival - g_arrivals[i].timeStamp);
  }
  const int64_t offset = *std::min_element(delays.begin(), delays.end());
  for (int64_t& delay : delays) delay -= offset;

  const double microsecondsPerTick = 1e6 / frequency;
  std::printf("default demo system, %.1f s, %zu records\n\n", seconds, count);
  std::printf("tick lateness (fastest channel, %.0f/s, %zu ticks): p50 %.1f us, p99 %.1f us, max %.1f us\n",
              fastestRate, delays.size(), Percentile(delays, 0.50) * microsecondsPerTick,
              Percentile(delays, 0.99) * microsecondsPerTick, Percentile(delays, 1.0) * microsecondsPerTick);
  const double elapsed = static_cast<double>(stop - begin) / frequency;
  const double cpu = static_cast<double>(cpuEnd - cpuBegin) / CLOCKS_PER_SEC;
  std::printf("CPU time: %.3f s of %.3f s elapsed (%.2f %% of one core); a bare 1 ms timer: %.2f %%\n\n", cpu,
              elapsed, 100.0 * cpu / elapsed, 100.0 * timerFloor);

  std::printf("%-10s %-20s %8s %10s %10s %6s\n", "id", "channel", "rate", "delivered", "predicted", "diff");
  int worst = 0;
  for (const auto& [id, channel] : channels) {
    const auto period = static_cast<int64_t>(frequency / channel.rate);
    const int64_t predicted = (stop - start) / period + 1;
    const auto got = static_cast<int64_t>(delivered[id]);
    worst = std::max(worst, static_cast<int>(std::llabs(predicted - got)));
    std::printf("%-10u %-20s %8g %10lld %10lld %6lld\n", id, channel.name.c_str(), channel.rate,
                static_cast<long long>(got), static_cast<long long>(predicted), static_cast<long long>(got - predicted));
  }
  std::printf("\nlargest count difference: %d\n", worst);
  std::filesystem::remove_all(folder);
  return 0;
}
