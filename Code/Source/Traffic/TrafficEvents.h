// What the event tables of both traffic packets share: finding the row of a draw, and writing the
// little-endian fields and the payload of an event frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VarnexDemo/TrafficFrames.h"

namespace TrafficEvents {

inline void StoreLittleEndian16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

inline void StoreLittleEndian32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint16_t LoadLittleEndian16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

// How an event writes the identifier field: not at all, the row's value, or the row's value plus the
// drawn r.
enum IdentifierRule : uint8_t {
  IDENTIFIER_KEPT,
  IDENTIFIER_FIXED,
  IDENTIFIER_PLUS_R,
};

inline uint32_t EventIdentifier(IdentifierRule rule, uint32_t value, uint32_t r) {
  return rule == IDENTIFIER_PLUS_R ? value + r : value;
}

// The data an event writes from its first data byte on: rCopies times the drawn r as a 32-bit
// little-endian number, back to back, then zeroBytes zero bytes. {0, 0} writes nothing, so the data
// of an earlier event stays.
struct EventPayload {
  uint8_t rCopies;
  uint8_t zeroBytes;
};

constexpr EventPayload kPayloadKept = {0, 0};
constexpr EventPayload kPayloadR = {1, 0};
constexpr EventPayload kPayloadRR = {2, 0};
constexpr EventPayload kPayloadRZero = {1, 1};

inline void WriteEventPayload(uint8_t* data, uint32_t r, EventPayload payload) {
  for (uint8_t i = 0; i < payload.rCopies; ++i) StoreLittleEndian32(data + 4 * i, r);
  for (uint8_t i = 0; i < payload.zeroBytes; ++i) data[4 * payload.rCopies + i] = 0;
}

// True when the data an event writes is the frame's signals: each copy of r a 32-bit draw signal,
// back to back from data byte 0, then each zero byte a signal of its own.
constexpr bool PayloadIsFramesSignals(EventPayload payload, const TrafficFrame& frame) {
  if (frame.signalCount != payload.rCopies + payload.zeroBytes) return false;
  for (uint8_t i = 0; i < frame.signalCount; ++i) {
    const TrafficSignal& signal = frame.signals[i];
    const bool draw = i < payload.rCopies;
    const uint16_t startBit = draw ? 32 * i : 32 * payload.rCopies + 8 * (i - payload.rCopies);
    if (signal.startBit != startBit || signal.length != (draw ? 32 : 8)) return false;
    if (draw ? signal.range != TRAFFIC_RANGE_DRAWS : (signal.range != TRAFFIC_RANGE_FIXED || signal.maximum != 0)) {
      return false;
    }
  }
  return true;
}

// True when every row of an event table that gives an identifier matches exactly one event frame of
// the bus in kTrafficFrames (Matches(row, frame)), and every event frame of the bus one such row:
// the table of the frames and the event table cannot drift apart.
template <class Row, std::size_t N, class Matches>
constexpr bool EventRowsAreTheFrames(const Row (&table)[N], TrafficFrameBus bus, Matches matches) {
  std::size_t rowsWithIdentifier = 0;
  for (const Row& row : table) {
    if (row.identifierRule == IDENTIFIER_KEPT) continue;
    ++rowsWithIdentifier;
    std::size_t found = 0;
    for (const TrafficFrame& frame : kTrafficFrames) {
      if (frame.bus == bus && frame.samplesPerPeriod == 0 && matches(row, frame)) ++found;
    }
    if (found != 1) return false;
  }
  std::size_t eventFrames = 0;
  for (const TrafficFrame& frame : kTrafficFrames) {
    if (frame.bus == bus && frame.samplesPerPeriod == 0) ++eventFrames;
  }
  return eventFrames == rowsWithIdentifier;
}

// The row whose range [first, last] holds r, or null. Rows carry the members first and last.
template <class Row, std::size_t N>
constexpr const Row* FindEventRow(const Row (&table)[N], uint32_t r) {
  for (const Row& row : table) {
    if (r >= row.first && r <= row.last) return &row;
  }
  return nullptr;
}

// For every draw below Draws, the position in its table of the row that FindEventRow gives for it,
// or kNoRow: the row of a draw in one load, where FindEventRow walks through every row for the draws
// that fall in none, which are most of them. Built at compile time by IndexEventRows.
template <std::size_t Draws>
struct EventRowIndex {
  static constexpr uint8_t kNoRow = 0xFF;
  uint8_t rows[Draws];
};

template <std::size_t Draws, class Row, std::size_t N>
constexpr EventRowIndex<Draws> IndexEventRows(const Row (&table)[N]) {
  static_assert(N < EventRowIndex<Draws>::kNoRow, "a row's position must fit below kNoRow");
  EventRowIndex<Draws> index{};
  for (uint8_t& row : index.rows) row = EventRowIndex<Draws>::kNoRow;
  // From the last row to the first, so that where rows overlap the first one holds the draw, as in
  // FindEventRow.
  for (std::size_t k = N; k-- > 0;) {
    for (std::size_t r = table[k].first; r <= table[k].last && r < Draws; ++r) index.rows[r] = static_cast<uint8_t>(k);
  }
  return index;
}

// True when the index gives every draw below Draws the row that FindEventRow gives it; for a
// static_assert beside each table.
template <std::size_t Draws, class Row, std::size_t N>
constexpr bool IndexMatchesTable(const EventRowIndex<Draws>& index, const Row (&table)[N]) {
  for (std::size_t r = 0; r < Draws; ++r) {
    const Row* walked = FindEventRow(table, static_cast<uint32_t>(r));
    const uint8_t position = index.rows[r];
    if (walked == nullptr ? position != EventRowIndex<Draws>::kNoRow : walked != &table[position]) return false;
  }
  return true;
}

// The row of r through the table's index (r at or above Draws is in no row), or null.
template <std::size_t Draws, class Row, std::size_t N>
const Row* FindEventRow(const Row (&table)[N], const EventRowIndex<Draws>& index, uint32_t r) {
  if (r >= Draws || index.rows[r] == EventRowIndex<Draws>::kNoRow) return nullptr;
  return &table[index.rows[r]];
}

}  // namespace TrafficEvents
