/*
 * Keeps running figures per identifier, so that no list of frame times is needed. Add finds or
 * creates a frame's row and updates it; the Row methods work out the spread and the length text
 * from it when asked.
 */
#include "IdentifierTable.h"

#include <cmath>

void CIdentifierTable::Add(double seconds, uint8_t kind, uint32_t identifier, bool extended, uint8_t busChannel,
                           std::size_t dataLength) {
  const Key key{kind, identifier, extended, busChannel};
  auto found = m_indexByKey.find(key);
  if (found == m_indexByKey.end()) {
    if (m_rows.size() >= kMaxRows) {
      ++m_untabled;
      return;
    }
    found = m_indexByKey.emplace(key, m_rows.size()).first;
    Row row;
    row.kind = kind;
    row.identifier = identifier;
    row.extended = extended;
    row.busChannel = busChannel;
    row.first = seconds;
    m_rows.push_back(row);
  }
  Row& row = m_rows[found->second];
  // Times 0, 1 and 3 give intervals 1 and 2: the mean goes to 1, then 1.5, the squares to 0, then
  // 1 * 0.5 = 0.5. row.last must still hold the previous frame's time here.
  if (row.frames > 0) {
    const double interval = seconds - row.last;
    const double intervals = static_cast<double>(row.frames);  // this one included
    const double delta = interval - row.meanInterval;
    row.meanInterval += delta / intervals;
    row.intervalSquares += delta * (interval - row.meanInterval);
  }
  ++row.frames;
  row.last = seconds;
  row.lengths.set(dataLength < kMaxDataLength ? dataLength : kMaxDataLength);
}

double CIdentifierTable::Row::IntervalSpread() const {
  // n frames have n - 1 intervals, and a sample's deviation divides by one less: n - 2.
  if (frames < 3) return 0.0;
  return std::sqrt(intervalSquares / static_cast<double>(frames - 2));
}

std::string CIdentifierTable::Row::LengthsText() const {
  std::string text;
  for (std::size_t i = 0; i <= kMaxDataLength; ++i) {
    if (!lengths.test(i)) continue;
    // Two neighbours are listed, three or more become a range: 4, 5 and 8 give "4, 5, 8".
    std::size_t end = i;
    while (end < kMaxDataLength && lengths.test(end + 1)) ++end;
    if (!text.empty()) text += ", ";
    text += std::to_string(i);
    if (end > i) text += (end == i + 1 ? ", " : "-") + std::to_string(end);
    i = end;
  }
  return text;
}
