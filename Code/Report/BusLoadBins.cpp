#include "BusLoadBins.h"

#include <cmath>

void CBusLoadBins::Add(double seconds, std::size_t kind) {
  if (kind >= m_counts.size() || !std::isfinite(seconds)) return;
  const double at = seconds > 0.0 ? seconds : 0.0;
  while (at / m_binSeconds >= static_cast<double>(kMaxBins)) Coarsen();
  const auto bin = static_cast<std::size_t>(at / m_binSeconds);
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
