// Trees for the benchmarks, built in the plug-in's own configuration object, with the host library's
// manual clock and timers: time moves only when a benchmark moves it, and a tick runs only when a
// benchmark calls it, so every figure is the plug-in's work and nothing else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "Configuration/VarnexDemoSystem.h"
#include "Driver/HostContract.h"

// Tick frequency of every benchmark tree: the host's 100 ns ticks.
constexpr double kBenchmarkTicksPerSecond = 10000000.0;

class CBenchmarkTree {
 public:
  // An empty configuration, the manual clock at 0 and the sink registered as the host's DataCallback.
  CBenchmarkTree();
  // Clears the configuration and turns the seams off again.
  ~CBenchmarkTree();
  CBenchmarkTree(const CBenchmarkTree&) = delete;
  CBenchmarkTree& operator=(const CBenchmarkTree&) = delete;

  CVarnexDemoSystem& AddSystem();
  // Adds a channel of the type to the system's first module of the module type (made when missing).
  CPacket& AddChannel(CVarnexDemoSystem& system, uint16_t moduleType, uint16_t packetType, double rate);
  // Prepares (every packet due at the present) and starts the acquisition; the timers do not tick.
  void Start();
  void Stop();

  // A file in a folder of the tree's own, removed with the tree.
  std::filesystem::path WriteFile(const std::string& name, const std::string& bytes) const;
  std::filesystem::path PathOf(const std::string& name) const { return m_folder / name; }

 private:
  std::filesystem::path m_folder;
};

// The one-call loop of BM_IndirectCallFloor: the scheduling loop with nothing in it but an indirect
// call and the host's callback, no packet. The call target lives in another translation unit.
using FLOOR_CALCULATE = void (*)(uint64_t& value, int64_t timeStamp);
extern volatile FLOOR_CALCULATE g_floorCalculate;
