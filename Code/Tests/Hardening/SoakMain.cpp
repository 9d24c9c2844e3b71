// The soak: an acquisition of every channel kind (CEveryKindConfiguration, plus a second demo system
// so that two timers run side by side) on the real clock and timers for the given minutes, while the
// main thread writes the output channels at a high rate. Afterwards, per channel: the samples due in
// the soak's span must be gapless (start, start + period, ... with nothing missing or doubled), their
// count must be 1 + rate x duration (off by at most one: the period is a whole number of ticks), and
// every output sample must carry one whole written value.
//
// Usage: HardeningSoak [MINUTES] [FOLDER]   (default 10 minutes; the files go to a fresh folder in
// FOLDER, the system's temporary folder by default, removed at the end). Exit code 0 when every check
// holds.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Driver/DriverState.h"
#include "Driver/EntryPoints.h"
#include "EveryKindConfiguration.h"
#include "Packets/VarnexDemoPacket.h"
#include "Platform/ModuleResources.h"
#include "SoakRecorder.h"
#include "Traffic/VarnexDemoPacketTraffic.h"
#include "Traffic/VarnexDemoPacketTrafficFlexRay.h"

namespace {

using Clock = std::chrono::steady_clock;

// Writes per output channel and millisecond.
constexpr int kWritesPerMillisecond = 8;
// How long after the end the channels may take to deliver a sample past it.
constexpr std::chrono::seconds kGrace{60};

std::string Narrow(const WCHAR* text) {
  std::string result;
  for (; text != nullptr && *text != 0; ++text) result.push_back(*text < 128 ? static_cast<char>(*text) : '?');
  return result;
}

int32_t QOR_CDECL IgnoreProgress(uint32_t, const WCHAR*) { return 0; }

// The followed channels: every valid and active packet, with the period that PrepareAcquisition gave.
std::vector<std::unique_ptr<SoakChannel>> FollowedChannels(std::vector<uint32_t>& outputs) {
  std::vector<std::unique_ptr<SoakChannel>> channels;
  for (uint16_t s = 0; s < g_configuration.GetChildNodeCount(); ++s) {
    const auto* system = static_cast<const CSystem*>(g_configuration.GetChildNode(s));
    if (!system->IsValidAndActive()) continue;
    for (uint16_t p = 0; p < system->GetPacketCount(); ++p) {
      const auto* packet = static_cast<const CVarnexDemoPacket*>(system->GetPacket(p));
      if (!packet->IsValidAndActive()) continue;
      auto channel = std::make_unique<SoakChannel>();
      channel->id = packet->GetId();
      channel->name = "S" + std::to_string(s + 1) + " " + Narrow(packet->GetName());
      channel->rate = packet->GetSampleRate();
      channel->period = packet->GetPeriod();
      channel->traffic = dynamic_cast<const CVarnexDemoPacketTraffic*>(packet) != nullptr ||
                         dynamic_cast<const CVarnexDemoPacketTrafficFlexRay*>(packet) != nullptr;
      channel->output = (packet->GetDataDirection() & ET_DATA_DIRECTION_OUTPUT) != 0;
      if (channel->output) outputs.push_back(channel->id);
      channels.push_back(std::move(channel));
    }
  }
  return channels;
}

int64_t StartOfAcquisition() {
  const auto* system = static_cast<const CSystem*>(g_configuration.GetChildNode(0));
  return static_cast<const CVarnexDemoPacket*>(system->GetPacket(0))->GetNextTimeStamp();
}

// Writes 8 equal bytes, 1 to 255 in turn, to every output until the recorder has seen every channel
// past the end or the grace time is over. Returns the number of writes.
uint64_t WriteUntilDone(const std::vector<uint32_t>& outputs, Clock::time_point end) {
  uint64_t writes = 0;
  auto nextReport = Clock::now() + std::chrono::minutes(1);
  const auto start = Clock::now();
  while (!(Clock::now() >= end && CSoakRecorder::Instance().AllPastEnd()) && Clock::now() < end + kGrace) {
    for (int k = 0; k < kWritesPerMillisecond; ++k) {
      const uint8_t value = static_cast<uint8_t>(1 + writes / outputs.size() % 255);
      const uint8_t bytes[8] = {value, value, value, value, value, value, value, value};
      for (uint32_t id : outputs) {
        SetPacketValue(id, 0, 0, sizeof bytes, bytes);
        ++writes;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (Clock::now() >= nextReport) {
      const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(Clock::now() - start).count();
      std::printf("soak: %lld min, %llu writes\n", static_cast<long long>(minutes), static_cast<unsigned long long>(writes));
      std::fflush(stdout);
      nextReport += std::chrono::minutes(1);
    }
  }
  return writes;
}

// Prints the figures of every channel; true when every check holds.
bool Report(double seconds, uint64_t writes) {
  const CSoakRecorder& recorder = CSoakRecorder::Instance();
  std::printf("\nsoak: %.1f s of samples, %llu writes to the outputs, %llu stray records\n", seconds,
              static_cast<unsigned long long>(writes), static_cast<unsigned long long>(recorder.Strays()));
  std::printf("%-22s %9s %12s %10s %10s %5s %5s %6s %5s\n", "channel", "rate/s", "period", "count", "predicted",
              "diff", "gaps", "mixed", "ok");
  bool allOk = recorder.Strays() == 0;
  uint64_t total = 0;
  for (const std::unique_ptr<SoakChannel>& channel : recorder.Channels()) {
    const double effectiveRate = channel->traffic ? channel->rate / 10.0 : channel->rate;
    const double predicted = 1.0 + effectiveRate * seconds;
    const double diff = static_cast<double>(channel->count) - predicted;
    const bool ok = channel->gaps == 0 && channel->mixedValues == 0 && std::fabs(diff) <= 1.0 && channel->pastEnd.load();
    allOk = allOk && ok;
    total += channel->count;
    std::printf("%-22s %9.1f %12lld %10llu %10.0f %5.0f %5llu %6llu %5s\n", channel->name.c_str(), channel->rate,
                static_cast<long long>(channel->period), static_cast<unsigned long long>(channel->count), predicted, diff,
                static_cast<unsigned long long>(channel->gaps), static_cast<unsigned long long>(channel->mixedValues),
                ok ? "yes" : "NO");
  }
  std::printf("soak: %zu channels, %llu samples checked: %s\n", recorder.Channels().size(),
              static_cast<unsigned long long>(total), allOk ? "all checks hold" : "CHECKS FAILED");
  return allOk;
}

int Soak(double minutes, const std::filesystem::path& folder) {
  if (CEveryKindConfiguration::Write(folder) != S_OK) {
    std::fprintf(stderr, "soak: cannot write the configuration\n");
    return 2;
  }
  const std::basic_string<WCHAR> path = CEveryKindConfiguration::Wide(CEveryKindConfiguration::ConfigurationPath(folder));
  if (InitDriver(1, QOR_TEXT("soak"), 0) != S_OK || SetCallbacks(&CSoakRecorder::OnData, 0, &IgnoreProgress, 0) != S_OK ||
      DetectHardware(path.c_str(), 0) != S_OK || InitHardware(path.c_str(), 0) != S_OK) {
    std::fprintf(stderr, "soak: the driver did not come up\n");
    return 2;
  }
  if (PrepareAcquisition(0) != S_OK) {
    std::fprintf(stderr, "soak: PrepareAcquisition failed\n");
    return 2;
  }
  std::vector<uint32_t> outputs;
  const int64_t start = StartOfAcquisition();
  const double seconds = minutes * 60.0;
  const int64_t end = start + static_cast<int64_t>(seconds * CQorNode::GetTimeStampFrequency());
  CSoakRecorder::Instance().Begin(FollowedChannels(outputs), start, end);
  const Clock::time_point endTime =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));

  std::printf("soak: %.1f min, %zu channels, %zu outputs written\n", minutes, CSoakRecorder::Instance().Channels().size(),
              outputs.size());
  std::fflush(stdout);
  StartAcquisition(0);
  const uint64_t writes = WriteUntilDone(outputs, endTime);
  StopAcquisition(0);
  const bool ok = Report(seconds, writes);
  ExitDriver(0);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (!(minutes > 0.0)) {
    std::fprintf(stderr, "usage: %s [MINUTES] [FOLDER]\n", argv[0]);
    return 2;
  }
  CResourceTool::m_hResource = PlatformThisModule();
  const std::filesystem::path base = argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path();
  const std::filesystem::path folder = base / ("varnex-soak-" + std::to_string(std::chrono::system_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(folder);
  const int result = Soak(minutes, folder);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return result;
}
