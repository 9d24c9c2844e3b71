// The sawtooth floor's Calculate, out of sight of Process and the catch-up loop.
#include "ContractFloor.h"

namespace {

class CSawtoothFloor : public CFloorPacket {
 public:
  explicit CSawtoothFloor(int64_t period) : CFloorPacket(period) {}

 private:
  void Calculate() override {
    const double value = m_value + m_increment;
    const bool passedEnd = m_increment >= 0.0 ? value > m_endValue : value < m_endValue;
    m_value = passedEnd ? m_startValue : value;
  }

  // The sawtooth class's defaults, which the benchmark's sawtooth channel keeps.
  double m_startValue = 0.0;
  double m_increment = 0.01;
  double m_endValue = 0.0;
};

}  // namespace

std::unique_ptr<CFloorPacket> MakeSawtoothFloor(int64_t period) { return std::make_unique<CSawtoothFloor>(period); }
