// How exact a live acquisition is: the default demo system with the real clock and the real timers,
// driven through the module's entry points as a host drives it.
//
//   VarnexRealTimeBenchmark [SECONDS]     (default 10)
//
// Figures:
// - tick lateness: for the fastest channel (one sample per tick), arrival minus the tick's ideal
//   deadline. The deadline grid of the timer is offset from the sample grid by a constant below one
//   period, which the program takes as the smallest arrival delay seen; the figures are therefore
//   lateness against the best tick of the run (p50, p99, max). The samples of the first tick are left
//   out: the start sample is due at the start and delivered at the first tick, one interval later by
//   design, which is no lateness of a tick.
// - per channel: samples delivered against the count its rate predicts from the start to the stop
//   (the last due sample may fall between the last tick and the stop: off by one is expected).
// - CPU: a bare timer of the host library, ticking every millisecond with an empty callback, runs on
//   its own thread beside the acquisition over the same seconds; the CPU time of the acquisition's
//   timer thread and of the bare timer's thread, each as a share of the elapsed time, and their
//   ratio. The bare timer is the cost of the wake-ups alone, which no plug-in can go below, measured
//   under the same load of the machine as the acquisition. (Per-thread CPU clocks: this program is
//   built for the native target only, as every benchmark.)
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// The threads whose CPU time is measured: each registers itself once, from its first callback, and the
// main thread then reads their CPU clocks.
class CThreadSet {
 public:
  void Register() {
    const std::size_t index = m_count.load(std::memory_order_relaxed);
    if (index >= kMaxThreads) return;
    m_threads[index] = pthread_self();
    m_count.store(index + 1, std::memory_order_release);
  }
  std::size_t Count() const { return m_count.load(std::memory_order_acquire); }
  // CPU seconds of every registered thread together.
  double CpuSeconds() const {
    double total = 0.0;
    for (std::size_t i = 0; i < Count(); ++i) {
      clockid_t clock;
      timespec time{};
      if (pthread_getcpuclockid(m_threads[i], &clock) != 0 || clock_gettime(clock, &time) != 0) continue;
      total += static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
    }
    return total;
  }

 private:
  // One thread per system's timer; the default demo system has one. Registered from one thread each,
  // one after the other at most (the first sample of each), so a plain count suffices.
  static constexpr std::size_t kMaxThreads = 8;
  pthread_t m_threads[kMaxThreads]{};
  std::atomic<std::size_t> m_count{0};
};

CThreadSet g_acquisitionThreads;
CThreadSet g_bareTimerThread;

// Filled by the timer thread, read after the stop; sized for the longest run at the default rates.
std::vector<Arrival> g_arrivals;
std::atomic<std::size_t> g_arrivalCount{0};

int32_t QOR_CDECL OnData(uint32_t packetId, int32_t, const int64_t* timeStamp, int32_t, const void*) {
  thread_local bool registered = false;
  if (!registered) {
    registered = true;
    g_acquisitionThreads.Register();
  }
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

void QOR_CDECL BareTick(void*) {
  static std::atomic<bool> registered{false};
  if (!registered.exchange(true)) g_bareTimerThread.Register();
}

// CPU seconds of both sets of threads at one moment, with the wall clock.
struct CpuReading {
  double acquisition;
  double bareTimer;
  std::chrono::steady_clock::time_point when;
};

CpuReading ReadCpu() {
  return {g_acquisitionThreads.CpuSeconds(), g_bareTimerThread.CpuSeconds(), std::chrono::steady_clock::now()};
}

// Waits until the acquisition's and the bare timer's threads have each called back once.
bool WaitForBothThreads() {
  for (int wait = 0; wait < 2000; ++wait) {
    if (g_acquisitionThreads.Count() > 0 && g_bareTimerThread.Count() > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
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

  const double frequency = CQorNode::GetTimeStampFrequency();
  CMsrTimer bareTimer;
  if (FAILED(result = bareTimer.Start(1, nullptr, &BareTick, ET_TIMER_PERIODIC_ABSOLUTE))) {
    return Fail("the bare timer's Start", result);
  }
  if (FAILED(result = PrepareAcquisition(0))) return Fail("PrepareAcquisition", result);
  if (FAILED(result = StartAcquisition(0))) return Fail("StartAcquisition", result);
  if (!WaitForBothThreads()) {
    std::fprintf(stderr, "the timers did not tick within 2 s\n");
    return 1;
  }
  const CpuReading cpuBegin = ReadCpu();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const CpuReading cpuEnd = ReadCpu();
  StopAcquisition(0);
  const int64_t stop = CQorNode::GetTimeStamp();
  bareTimer.Stop();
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
  // The first tick's samples arrive together, well within half an interval of the first arrival; the
  // next tick comes one interval (1 ms for the fastest channel's rate) later.
  const int64_t firstArrival =
      std::min_element(g_arrivals.begin(), g_arrivals.begin() + static_cast<std::ptrdiff_t>(count),
                       [](const Arrival& a, const Arrival& b) { return a.arrival < b.arrival; })
          ->arrival;
  const auto firstTickEnd = firstArrival + static_cast<int64_t>(frequency / fastestRate / 2.0);
  std::vector<int64_t> delays;
  std::map<uint32_t, std::size_t> delivered;
  for (std::size_t i = 0; i < count; ++i) {
    ++delivered[g_arrivals[i].packetId];
    if (g_arrivals[i].packetId == fastest && g_arrivals[i].arrival >= firstTickEnd) {
      delays.push_back(g_arrivals[i].arrival - g_arrivals[i].timeStamp);
    }
  }
  if (delays.empty()) {
    std::fprintf(stderr, "no tick after the first\n");
    return 1;
  }
  const int64_t offset = *std::min_element(delays.begin(), delays.end());
  for (int64_t& delay : delays) delay -= offset;

  const double microsecondsPerTick = 1e6 / frequency;
  std::printf("default demo system, %.1f s, %zu records\n\n", seconds, count);
  std::printf(
      "tick lateness (fastest channel, %.0f/s, %zu ticks after the first): p50 %.1f us, p99 %.1f us, max %.1f us\n",
      fastestRate, delays.size(), Percentile(delays, 0.50) * microsecondsPerTick,
      Percentile(delays, 0.99) * microsecondsPerTick, Percentile(delays, 1.0) * microsecondsPerTick);
  const double elapsed = std::chrono::duration<double>(cpuEnd.when - cpuBegin.when).count();
  const double acquisitionShare = (cpuEnd.acquisition - cpuBegin.acquisition) / elapsed;
  const double bareShare = (cpuEnd.bareTimer - cpuBegin.bareTimer) / elapsed;
  std::printf(
      "CPU over %.3f s: the acquisition's timer thread %.3f %% of one core, a bare 1 ms timer beside it %.3f %%: "
      "%.2f times the bare timer\n\n",
      elapsed, 100.0 * acquisitionShare, 100.0 * bareShare, bareShare > 0.0 ? acquisitionShare / bareShare : 0.0);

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
