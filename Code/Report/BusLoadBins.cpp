#include "BusLoadBins.h"

#include <cmath>

namespace {

constexpr double kRounding = 1e-6;  // of a bin

}  // namespace

void CBusLoadBins::Add(double seconds, std::size_t kind) {
  if (kind >= m_counts.size() || !std::isfinite(seconds)) return;
  const double at = seconds > 0.0 ? seconds : 0.0;
  while (at / m_binSeconds + kRounding >= static_cast<double>(kMaxBins)) Coarsen();
  // Times are whole ticks turned into seconds: a frame due exactly at a bin's start may come out a
  // rounding error before it, and is moved back into that bin (a millionth of a bin is far below a tick).
  const auto bin = static_cast<std::size_t>(at / m_binSeconds + kRounding);
  std::vector<uint32_t>& counts = m_counts[kind];
  if (counts.size() <= bin) counts.resize(bin + 1, 0);
  if (counts[bin] != UINT32_MAX) ++counts[bin];
  ++m_frames[kind];
}

void CBusLoadBins::Coarsen() {
  m_binSeconds *= 2.0;
  for (std::vector<uint32_t>& counts : m_counts) {
    std::vector<uint32_t> merged((counts.size() + 1) / 2, 0);
    for (std::size_t i = 0; i < counts.size(); ++i) {
      const uint64_t sum = static_cast<uint64_t>(merged[i / 2]) + counts[i];
      merged[i / 2] = sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
    }
    counts = std::move(merged);
  }
}
