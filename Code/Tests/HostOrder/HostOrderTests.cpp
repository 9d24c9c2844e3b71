// A host that breaks the call order of the entry points, against the built module loaded by path:
// it starts without a prepare, starts after a prepare that failed, starts again while the timers
// tick over a few thousand channels, starts again after a stop without a prepare, and prepares
// while the timers tick. Whatever it does, StopAcquisition must return, no sample may carry a time
// stamp from before the acquisition, and the process must live on.
//
// Concurrency: the ticks run on the host library's real timer threads and deliver into Deliveries
// (atomics only); the test's thread calls the entry points and reads the atomics.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <thread>

#include "ModuleFixture.h"

namespace {

constexpr const WCHAR* kDriver = QOR_TEXT("44454D4F-0001-151A-4445-4D4F2D514F52");

// The codes as the configuration file holds them.
constexpr uint16_t kNodeKindSystem = 16;
constexpr uint16_t kNodeKindModule = 33;
constexpr uint16_t kNodeKindPacket = 48;
constexpr uint16_t kDemoSystem = 1;
constexpr uint16_t kPeriodicModule = 1;
constexpr uint16_t kSawtooth = 3;

// Two systems (two timers, each on a thread of its own) of this many channels each. The first
// channel of each runs at the fast rate, which gives its timer ticks of 1 ms, each walking all the
// channels; the others at the slow rate, so that the ticks keep up also under ThreadSanitizer.
constexpr uint16_t kChannelsPerSystem = 1500;
constexpr double kFastRate = 1000.0;  // samples per second
constexpr double kSlowRate = 10.0;
// Starts made while the ticks run, each while a tick is delivering.
constexpr int kRestarts = 50;
// The channel of the first system that refuses to begin, in the configuration that has one.
constexpr uint16_t kRefusingChannel = kChannelsPerSystem / 2;
// A bound on each wait for the timers, far above what the machine needs: only reaching it fails.
constexpr std::chrono::seconds kPatience{120};

// What the ticks delivered. A sample stamped before the acquisition's start is what a packet that
// was never begun delivers (due at -1 with a period of 1 tick, it would go on tick by tick up to
// now and its tick would never end): the host reports it and ends the process at once rather than
// wait for that tick.
struct Deliveries {
  static inline std::atomic<int64_t> earliestAllowed{std::numeric_limits<int64_t>::max()};
  static inline std::atomic<uint64_t> count{0};
  static inline std::atomic<int64_t> latest{std::numeric_limits<int64_t>::min()};

  static void Reset(int64_t earliest) {
    earliestAllowed = earliest;
    count = 0;
    latest = std::numeric_limits<int64_t>::min();
  }

  static int32_t QOR_CDECL OnData(uint32_t packetId, int32_t, const int64_t* timeStamp, int32_t, const void*) {
    const int64_t stamp = *timeStamp;
    const int64_t earliest = earliestAllowed.load(std::memory_order_acquire);
    if (stamp < earliest) {
      std::fprintf(stderr,
                   "HostOrderTests: packet %u delivered a sample stamped %lld, before the acquisition (%s); a tick "
                   "that delivers it may never end, so the host ends here\n",
                   static_cast<unsigned>(packetId), static_cast<long long>(stamp),
                   earliest == std::numeric_limits<int64_t>::max() ? "no prepare came before" : "which started later");
      std::fflush(stderr);
      std::_Exit(EXIT_FAILURE);
    }
    int64_t seen = latest.load(std::memory_order_relaxed);
    while (stamp > seen && !latest.compare_exchange_weak(seen, stamp, std::memory_order_relaxed)) {
    }
    count.fetch_add(1, std::memory_order_acq_rel);
    return 0;
  }
};

std::basic_string<WCHAR> Wide(const std::filesystem::path& path) {
  const std::u16string text = path.u16string();
  return std::basic_string<WCHAR>(text.begin(), text.end());
}

class HostOrderTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    std::random_device entropy;
    folder = std::filesystem::temp_directory_path() / ("varnex-host-order-" + std::to_string(entropy()));
    std::filesystem::create_directories(folder);
    ASSERT_EQ(entry.InitDriver(1, nullptr, 0), S_OK);
    ASSERT_EQ(entry.SetCallbacks(&Deliveries::OnData, 0, nullptr, 0), S_OK);
    Deliveries::Reset(std::numeric_limits<int64_t>::max());
  }
  void TearDown() override {
    entry.StopAcquisition(0);
    entry.ExitDriver(0);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    ModuleTest::TearDown();
  }

  // Writes a configuration file of two demo systems of kChannelsPerSystem sawtooth channels; with
  // refusing, the channel kRefusingChannel of the first system has the rate 0, which its prepare
  // refuses after the channels before it have begun and before any after it (the second system's
  // included). Returns the file's path as the entry points take it.
  std::basic_string<WCHAR> WriteConfiguration(const char* name, bool refusing) {
    const std::filesystem::path path = folder / name;
    std::ofstream(path) << R"({"format": "RtQorConfiguration", "version": 1, "systems": []})";
    const std::basic_string<WCHAR> widePath = Wide(path);
    CReaderConfiguration writer;
    EXPECT_EQ(writer.Load(widePath.c_str(), kDriver), S_OK);
    for (int s = 0; s < 2; ++s) {
      CQorNode* system = writer.AddSystem(kNodeKindSystem, kDemoSystem);
      CQorNode* module = system != nullptr ? system->AddChildNode(kNodeKindModule, kPeriodicModule) : nullptr;
      EXPECT_NE(module, nullptr);
      if (module == nullptr) return widePath;
      for (uint16_t c = 0; c < kChannelsPerSystem; ++c) {
        auto* packet = static_cast<CPacket*>(module->AddChildNode(kNodeKindPacket, kSawtooth));
        EXPECT_NE(packet, nullptr);
        if (packet == nullptr) return widePath;
        const bool refused = refusing && s == 0 && c == kRefusingChannel;
        const double rate = c == 0 ? kFastRate : kSlowRate;
        packet->SetSampleRate(refused ? 0.0 : rate, ET_RATE_UNIT_PER_SECOND);
      }
    }
    EXPECT_EQ(writer.Save(widePath.c_str()), S_OK);
    return widePath;
  }

  // With the timers running, waits for each one's first tick, so that a tick that would not end
  // has begun before the host stops; false when the patience runs out.
  static bool AwaitATickOfEveryRunningTimer() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (uint32_t i = 0; i < QorTest::GetRunningTimerCount(); ++i) {
      const CMsrTimer* timer = QorTest::GetRunningTimer(i);
      while (timer != nullptr && timer->GetTickCount() == 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
      }
    }
    return true;
  }

  // Waits until the ticks have delivered more than seen samples; false when the patience runs out.
  static bool AwaitDeliveriesBeyond(uint64_t seen) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (Deliveries::count.load(std::memory_order_acquire) <= seen) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

  // A start that no prepare came before (since the module was loaded or since the last stop) is
  // refused and delivers nothing: no timer runs, the stop returns, and the count stays as it was.
  void ExpectAStartThatDeliversNothing() {
    const uint64_t before = Deliveries::count.load();
    EXPECT_EQ(entry.StartAcquisition(0), E_FAIL);
    EXPECT_EQ(QorTest::GetRunningTimerCount(), 0u);
    ASSERT_TRUE(AwaitATickOfEveryRunningTimer());
    EXPECT_EQ(entry.StopAcquisition(0), S_OK);
    EXPECT_EQ(QorTest::GetRunningTimerCount(), 0u);
    EXPECT_EQ(Deliveries::count.load(), before);
  }

  // Loads a configuration of kChannelsPerSystem sawtooth channels per system, prepares and starts:
  // the ticks then deliver from start.
  void StartAcquisition(int64_t& start) {
    const auto path = WriteConfiguration("config.json", false);
    ASSERT_EQ(entry.InitHardware(path.c_str(), 0), S_OK);
    start = CQorNode::GetTimeStamp();
    Deliveries::Reset(start);
    ASSERT_EQ(entry.PrepareAcquisition(0), S_OK);
    ASSERT_EQ(entry.StartAcquisition(0), S_OK);
  }

  // Samples of a channel between start and stop: one per period from the start, none doubled.
  static uint64_t PeriodsBetween(int64_t start, int64_t stop, double rate) {
    const auto period = static_cast<int64_t>(CQorNode::GetTimeStampFrequency() / rate);
    return static_cast<uint64_t>((stop - start) / period) + 1;
  }
  static uint64_t MostSamplesOfAllChannels(int64_t start, int64_t stop) {
    return 2u * (PeriodsBetween(start, stop, kFastRate) + (kChannelsPerSystem - 1u) * PeriodsBetween(start, stop, kSlowRate));
  }

  std::filesystem::path folder;
};

TEST_F(HostOrderTest, AStartWithoutAPrepareDeliversNothingAndTheStopReturns) {
  const auto path = WriteConfiguration("config.json", false);
  ASSERT_EQ(entry.InitHardware(path.c_str(), 0), S_OK);
  ExpectAStartThatDeliversNothing();
}

// The channels that the failed prepare began deliver from its start; one that it did not begin
// would deliver from -1 (which Deliveries reports and ends the process for). Only the first system
// has begun channels, so only its timer runs.
TEST_F(HostOrderTest, AStartAfterAPrepareThatFailedDeliversWhatItBeganAndTheStopReturns) {
  const auto path = WriteConfiguration("config.json", true);
  ASSERT_EQ(entry.InitHardware(path.c_str(), 0), S_OK);
  const int64_t start = CQorNode::GetTimeStamp();
  Deliveries::Reset(start);
  ASSERT_EQ(entry.PrepareAcquisition(0), E_FAIL);
  ASSERT_EQ(entry.StartAcquisition(0), S_OK);
  EXPECT_EQ(QorTest::GetRunningTimerCount(), 1u);
  ASSERT_TRUE(AwaitDeliveriesBeyond(0)) << "no delivery from the channels that began";
  EXPECT_EQ(entry.StopAcquisition(0), S_OK);
  const int64_t stop = CQorNode::GetTimeStamp();
  EXPECT_EQ(QorTest::GetRunningTimerCount(), 0u);
  EXPECT_LE(Deliveries::latest.load(), stop);
  const auto periodsUntilStop = [&](double rate) {
    const auto period = static_cast<int64_t>(CQorNode::GetTimeStampFrequency() / rate);
    return static_cast<uint64_t>((stop - start) / period) + 1;
  };
  EXPECT_LE(Deliveries::count.load(),
            periodsUntilStop(kFastRate) + (kRefusingChannel - 1u) * periodsUntilStop(kSlowRate));
}

// Each start while a tick runs stops the timers (waiting for that tick) before it lists the
// channels anew; the channels go on from where they were, so every sample lies between the
// prepare and the stop, and no channel delivers more than its periods in that time.
TEST_F(HostOrderTest, StartsWhileTheTicksRunKeepTheProcessAndTheSamplesWhole) {
  int64_t start = 0;
  ASSERT_NO_FATAL_FAILURE(StartAcquisition(start));
  for (int k = 0; k < kRestarts; ++k) {
    // Right after a delivery (most often of a fast channel, the first of its list), a tick is
    // walking its channels.
    ASSERT_TRUE(AwaitDeliveriesBeyond(Deliveries::count.load())) << "no delivery after " << k << " restarts";
    ASSERT_EQ(entry.StartAcquisition(0), S_OK);
  }
  ASSERT_TRUE(AwaitDeliveriesBeyond(Deliveries::count.load())) << "no delivery after the last restart";
  EXPECT_EQ(entry.StopAcquisition(0), S_OK);
  const int64_t stop = CQorNode::GetTimeStamp();
  EXPECT_EQ(QorTest::GetRunningTimerCount(), 0u);

  EXPECT_LE(Deliveries::latest.load(), stop);
  EXPECT_LE(Deliveries::count.load(), MostSamplesOfAllChannels(start, stop));
  // Nothing more arrives once the stop has returned.
  const uint64_t delivered = Deliveries::count.load();
  EXPECT_EQ(entry.StopAcquisition(0), S_OK);
  EXPECT_EQ(Deliveries::count.load(), delivered);
}

// After a stop the packets hold the due times of the stopped acquisition: a start without a prepare
// would deliver every sample of the pause at its first tick (and with a short period hold the tick,
// and so the next stop, for as long as the pause lasted). It is refused and nothing runs; a prepare
// and a start then deliver from the new start only.
TEST_F(HostOrderTest, AStartAfterAStopWithoutAPrepareIsRefusedAndDeliversNothing) {
  int64_t start = 0;
  ASSERT_NO_FATAL_FAILURE(StartAcquisition(start));
  ASSERT_TRUE(AwaitDeliveriesBeyond(0)) << "no delivery from the first start";
  EXPECT_EQ(entry.StopAcquisition(0), S_OK);
  ExpectAStartThatDeliversNothing();

  const int64_t restart = CQorNode::GetTimeStamp();
  Deliveries::Reset(restart);  // a sample of the pause would end the process
  ASSERT_EQ(entry.PrepareAcquisition(0), S_OK);
  ASSERT_EQ(entry.StartAcquisition(0), S_OK);
  ASSERT_TRUE(AwaitDeliveriesBeyond(0)) << "no delivery after the new prepare";
  EXPECT_EQ(entry.StopAcquisition(0), S_OK);
  EXPECT_LE(Deliveries::count.load(), MostSamplesOfAllChannels(restart, CQorNode::GetTimeStamp()));
}

// A prepare while the ticks run would rewrite, on the host's thread, the due times that the ticks
// read on theirs (ThreadSanitizer reports it in its own run): it is refused, the ticks go on from
// the first start, and a prepare after the stop is taken again.
TEST_F(HostOrderTest, APrepareWhileTheTicksRunIsRefusedAndTheRunGoesOn) {
  int64_t start = 0;
  ASSERT_NO_FATAL_FAILURE(StartAcquisition(start));
  for (int k = 0; k < 10; ++k) {
    ASSERT_TRUE(AwaitDeliveriesBeyond(Deliveries::count.load())) << "no delivery after " << k << " prepares";
    ASSERT_EQ(entry.PrepareAcquisition(0), E_FAIL);
  }
  EXPECT_EQ(QorTest::GetRunningTimerCount(), 2u);
  ASSERT_TRUE(AwaitDeliveriesBeyond(Deliveries::count.load())) << "no delivery after the refused prepares";
  EXPECT_EQ(entry.StopAcquisition(0), S_OK);
  const int64_t stop = CQorNode::GetTimeStamp();
  EXPECT_LE(Deliveries::latest.load(), stop);
  EXPECT_LE(Deliveries::count.load(), MostSamplesOfAllChannels(start, stop));
  EXPECT_EQ(entry.PrepareAcquisition(0), S_OK);
}

}  // namespace
