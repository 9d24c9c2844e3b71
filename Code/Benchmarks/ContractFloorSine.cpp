// The sine floor's Calculate, out of sight of Process and the catch-up loop.
#include <cmath>

#include "ContractFloor.h"

namespace {

class CSineFloor : public CFloorPacket {
 public:
  CSineFloor(int64_t period, double ticksPerSecond, int64_t start)
      : CFloorPacket(period, start), m_ticksPerSecond(ticksPerSecond) {}

 private:
  void Calculate() override {
    m_value = std::sin(static_cast<double>(m_nextTimeStamp) / m_ticksPerSecond) * m_amplitude;
  }

  const double m_ticksPerSecond;
  double m_amplitude = 1.0;
};

}  // namespace

std::unique_ptr<CFloorPacket> MakeSineFloor(int64_t period, double ticksPerSecond, int64_t start) {
  return std::make_unique<CSineFloor>(period, ticksPerSecond, start);
}
