// CIdentifierTable: the "Identifiers" table of one bus channel: per identifier and kind its frames, the
// first and last time, the mean time between two frames and its spread (standard deviation), and the
// data lengths seen. Bounded: at most kMaxRows rows; frames of later identifiers are counted apart.
// Not thread-safe: one writer at a time, as CReport.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

class CIdentifierTable {
 public:
  static constexpr std::size_t kMaxRows = 4096;
  static constexpr std::size_t kMaxDataLength = 255;

  struct Row {
    uint8_t kind = 0;  // an index into the caller's kinds
    uint32_t identifier = 0;
    bool extended = false;
    uint8_t busChannel = 0;  // FlexRay: channel A (0) or B (1); 0 elsewhere
    uint64_t frames = 0;
    double first = 0.0;  // seconds since the start
    double last = 0.0;
    // Welford's running mean and sum of squared deviations of the times between two frames.
    double meanInterval = 0.0;
    double intervalSquares = 0.0;
    std::bitset<kMaxDataLength + 1> lengths;

    // Standard deviation of the times between two frames; 0 with fewer than two of them.
    double IntervalSpread() const;
    // The data lengths as ranges: "8", "0-7", "4, 8".
    std::string LengthsText() const;
  };

  // Frames come in time order; dataLength in bytes (longer ones count as kMaxDataLength).
  void Add(double seconds, uint8_t kind, uint32_t identifier, bool extended, uint8_t busChannel,
           std::size_t dataLength);

  const std::vector<Row>& Rows() const { return m_rows; }
  uint64_t Untabled() const { return m_untabled; }

 private:
  using Key = std::tuple<uint8_t, uint32_t, bool, uint8_t>;

  std::vector<Row> m_rows;
  std::map<Key, std::size_t> m_indexByKey;
  uint64_t m_untabled = 0;
};
