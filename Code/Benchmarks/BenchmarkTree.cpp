/*
 * Gives each benchmark a configuration of its own inside the global g_configuration. The
 * constructor empties that object and registers the sink, AddSystem and AddChannel fill the tree,
 * and Start and Stop run the acquisition on it. Since the configuration, the callback and the test
 * seams are process-wide, two trees must not be alive at once.
 */
#include "BenchmarkTree.h"

#include <fstream>
#include <random>
#include <stdexcept>

#include "BenchmarkSink.h"
#include "Configuration/TypeCodes.h"
#include "Driver/AcquisitionControl.h"
#include "Driver/DriverState.h"
#include "Driver/EntryPoints.h"
#include "RtQorApi/QorTestSeams.h"

namespace {

// Uses both arguments, so that the sum depends on the time stamp of each call.
void FloorCalculate(uint64_t& value, int64_t timeStamp) { value += static_cast<uint64_t>(timeStamp); }

std::filesystem::path MakeFolder() {
  std::random_device random;
  const auto folder = std::filesystem::temp_directory_path() / ("varnex-bench-" + std::to_string(random()));
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace

// The pointer is volatile, so each call reads it again and cannot be turned into a direct call.
volatile FLOOR_CALCULATE g_floorCalculate = &FloorCalculate;

CBenchmarkTree::CBenchmarkTree() : m_folder(MakeFolder()) {
  // Reset comes before the settings below because it turns the seams off.
  QorTest::Reset();
  QorTest::UseManualClock(true);
  QorTest::SetTimeStampFrequency(kBenchmarkTicksPerSecond);
  QorTest::SetTimeStamp(0);
  QorTest::UseManualTimers(true);
  g_configuration.Clear();
  SetCallbacks(&BenchmarkSink::OnData, 0, nullptr, 0);
  BenchmarkSink::Reset();
}

CBenchmarkTree::~CBenchmarkTree() {
  // The acquisition ends before Clear empties the tree that it runs on.
  Stop();
  g_configuration.Clear();
  SetCallbacks(nullptr, 0, nullptr, 0);
  QorTest::Reset();
  // With an error code remove_all reports a failure there, so nothing is thrown from the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_folder, ignored);
}

CVarnexDemoSystem& CBenchmarkTree::AddSystem() {
  auto* system = static_cast<CVarnexDemoSystem*>(g_configuration.AddSystem(NODE_KIND_SYSTEM, SYSTEM_TYPE_DEMO));
  if (system == nullptr) throw std::runtime_error("the host library made no demo system");
  return *system;
}

CPacket& CBenchmarkTree::AddChannel(CVarnexDemoSystem& system, uint16_t moduleType, uint16_t packetType,
                                    double rate) {
  CQorNode* module = nullptr;
  // Ends at the first module of the type, so channels added one after another with the same module
  // type share one module.
  for (uint16_t i = 0; i < system.GetChildNodeCount() && module == nullptr; ++i) {
    auto* child = static_cast<CQorNode*>(system.GetChildNode(i));
    if (child->GetTypeCode() == moduleType) module = child;
  }
  if (module == nullptr) module = system.AddChildNode(NODE_KIND_MODULE, moduleType);
  if (module == nullptr) throw std::runtime_error("the host library made no module of type " + std::to_string(moduleType));
  auto* packet = static_cast<CPacket*>(module->AddChildNode(NODE_KIND_PACKET, packetType));
  if (packet == nullptr) throw std::runtime_error("no channel of type " + std::to_string(packetType));
  packet->SetSampleRate(rate, ET_RATE_UNIT_PER_SECOND);
  return *packet;
}

void CBenchmarkTree::Start() {
  // A failed Prepare throws, and the acquisition is then not started.
  if (FAILED(CAcquisitionControl::Prepare(g_configuration))) throw std::runtime_error("a channel refused to begin");
  CAcquisitionControl::Start(g_configuration);
}

void CBenchmarkTree::Stop() { CAcquisitionControl::Stop(g_configuration); }

std::filesystem::path CBenchmarkTree::WriteFile(const std::string& name, const std::string& bytes) const {
  const auto path = m_folder / name;
  // The temporary stream closes at the end of this statement, so the bytes have left its buffer
  // before the path is returned.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}
