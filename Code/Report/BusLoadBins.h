// CBusLoadBins: the frames of one bus channel counted per kind in fine time bins, from which the page
// bins its "Bus load" chart anew at every zoom. Bounded: the bins start 1 ms wide from the start of the
// run, and whenever the run outgrows kMaxBins of them their width doubles (pairs of bins merge), so a
// run of any length holds at most kMaxBins bins per kind. A zoom resolves down to one bin's width.
// Not thread-safe: one writer at a time, as CReport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CBusLoadBins {
 public:
  static constexpr double kFirstBinSeconds = 0.001;
  static constexpr std::size_t kMaxBins = 16384;

  explicit CBusLoadBins(std::size_t kinds) : m_counts(kinds), m_frames(kinds, 0) {}

  // One frame of kind (below the kinds given at construction) at seconds since the start; times
  // before the start count into the first bin.
  void Add(double seconds, std::size_t kind);

  double BinSeconds() const { return m_binSeconds; }
  // Per kind, one count per bin from the start to the last bin that holds a frame.
  const std::vector<std::vector<uint32_t>>& Counts() const { return m_counts; }
  uint64_t Frames(std::size_t kind) const { return kind < m_frames.size() ? m_frames[kind] : 0; }

 private:
  void Coarsen();

  double m_binSeconds = kFirstBinSeconds;
  std::vector<std::vector<uint32_t>> m_counts;
  std::vector<uint64_t> m_frames;  // per kind, never saturating
};
