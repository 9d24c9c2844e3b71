/*
 * Gathers totals per channel while samples are being written and turns them into the table shown
 * at the end of a run. Add finds a channel's totals by its catalog index, counts the sample and
 * then either counts the traffic record's kind or widens the range of values. Table combines these
 * totals with the dropped counts and the predicted ones, and Print puts a heading above it. The
 * totals have no lock, so they may be read only once the writer thread has stopped adding.
 */
#include "AcquisitionSummary.h"

#include <cmath>
#include <cstring>
#include <string>

#include "NumberText.h"
#include "TextTable.h"
#include "TimeBase.h"

namespace {

// A traffic channel falls due at one tenth of its sample rate.
constexpr double kTrafficRateDivisor = 10.0;

// Assembles the value from little-endian bytes whatever the byte order of the host: 0x34, 0x12 as
// UInt16 gives 0x1234 = 4660. Layouts other than the two integers are read as a 64-bit double, so
// the sample must then hold eight bytes.
double NumberOf(const SChannel& channel, const SSample& sample) {
  const std::vector<uint8_t>& bytes = sample.bytes;
  switch (channel.layout) {
    case EChannelLayout::UInt8:
      return bytes[0];
    case EChannelLayout::UInt16:
      return bytes[0] | (bytes[1] << 8);
    default: {
      uint64_t bits = 0;
      for (std::size_t i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(bytes[i]) << (8 * i);
      double value;
      // Copying the bits is the defined way to view them as a double: 0x3FF0000000000000 becomes
      // 1.0.
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
  }
}

// Kinds that did not occur are left out, so a channel without traffic records gets an empty text.
std::string Kinds(const CAcquisitionSummary::SChannelTotals& totals) {
  std::string text;
  for (std::size_t k = 0; k < kRecordKindCount; ++k) {
    if (totals.kinds[k] == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::string(CTrafficRecordDecoder::NameOf(static_cast<ERecordKind>(k))) + " " + std::to_string(totals.kinds[k]);
  }
  return text;
}

}  // namespace

CAcquisitionSummary::CAcquisitionSummary(const CChannelCatalog& catalog)
    : m_catalog(catalog), m_totals(catalog.Channels().size()) {}

void CAcquisitionSummary::Add(std::size_t channelIndex, const SSample& sample) {
  SChannelTotals& totals = m_totals[channelIndex];
  // The count marks the first sample, since a time stamp of 0 could be a real one. First and last
  // follow the order of the calls, not the size of the stamps.
  if (totals.samples == 0) totals.first = sample.timeStamp;
  totals.last = sample.timeStamp;
  ++totals.samples;
  const SChannel& channel = m_catalog.Channels()[channelIndex];
  if (channel.IsTraffic()) {
    ++totals.kinds[static_cast<std::size_t>(CTrafficRecordDecoder::Decode(channel, sample.bytes.data()).kind)];
  } else if (channel.IsNumber()) {
    AddValue(totals, channel, sample);
  }
}

void CAcquisitionSummary::AddValue(SChannelTotals& totals, const SChannel& channel, const SSample& sample) {
  const double value = NumberOf(channel, sample);
  // A NaN taken as the first value would become both limits and, as it compares false with
  // everything, would never be replaced.
  if (std::isnan(value)) return;
  // Until hasRange is set the first value sets both limits; otherwise a channel that only delivers
  // 5 would keep the initial minimum of 0.
  if (!totals.hasRange || value < totals.minimum) totals.minimum = value;
  if (!totals.hasRange || value > totals.maximum) totals.maximum = value;
  totals.hasRange = true;
}

uint64_t CAcquisitionSummary::Predicted(const SChannel& channel, double elapsedSeconds) {
  const double rate = channel.IsTraffic() ? channel.sampleRate / kTrafficRateDivisor : channel.sampleRate;
  // Written as a negation so that a NaN rate also gives 0.
  if (!channel.validAndActive || !(rate > 0.0) || elapsedSeconds < 0.0) return 0;
  // The 1 is the sample due at the start itself: a traffic channel with a rate of 1000 has 100
  // periods a second, so 2 s predict 200 + 1 = 201.
  return static_cast<uint64_t>(std::floor(elapsedSeconds * rate)) + 1;
}

void CAcquisitionSummary::Print(std::ostream& out, int64_t startTicks, int64_t endTicks, double ticksPerSecond,
                                const std::vector<uint64_t>& dropped) const {
  const double elapsed = CTimeBase(startTicks, ticksPerSecond).Seconds(endTicks);
  out << "Summary of " << CNumberText::Shortest(std::round(elapsed * 1000.0) / 1000.0)
      << " s (times in seconds since the start):\n";
  Table(startTicks, endTicks, ticksPerSecond, dropped).Print(out);
}

CTextTable CAcquisitionSummary::Table(int64_t startTicks, int64_t endTicks, double ticksPerSecond,
                                      const std::vector<uint64_t>& dropped) const {
  const CTimeBase time(startTicks, ticksPerSecond);
  const double elapsed = time.Seconds(endTicks);
  bool anyLost = false;
  for (const uint64_t lost : dropped) anyLost = anyLost || lost > 0;
  std::vector<std::string> header = {"Channel", "Name", "Delivered", "Predicted", "First", "Last", "Minimum", "Maximum",
                                     "Records"};
  // Shown only when it matters: samples that arrived but could not be queued for the files.
  if (anyLost) header.insert(header.begin() + 3, "Not written");
  CTextTable table(header);
  // Right-aligns all columns but Name and the last, Records. Name stays at index 1 because the
  // optional column goes in behind it.
  for (std::size_t column = 0; column + 1 < header.size(); ++column) {
    if (column != 1) table.AlignRight(column);
  }
  for (std::size_t i = 0; i < m_totals.size(); ++i) {
    const SChannel& channel = m_catalog.Channels()[i];
    const SChannelTotals& totals = m_totals[i];
    // A channel beyond the end of dropped counts as having lost nothing.
    const uint64_t lost = i < dropped.size() ? dropped[i] : 0;
    if (!channel.validAndActive && totals.samples == 0 && lost == 0) continue;
    const bool any = totals.samples > 0;
    std::string predicted = std::to_string(Predicted(channel, elapsed));
    if (channel.IsTraffic()) predicted += " periods";
    std::vector<std::string> row = {std::to_string(channel.id),
                                    channel.name,
                                    std::to_string(totals.samples + lost),
                                    predicted,
                                    any ? time.SecondsText(totals.first) : "-",
                                    any ? time.SecondsText(totals.last) : "-",
                                    totals.hasRange ? CNumberText::Shortest(totals.minimum) : "-",
                                    totals.hasRange ? CNumberText::Shortest(totals.maximum) : "-",
                                    Kinds(totals)};
    if (anyLost) row.insert(row.begin() + 3, std::to_string(lost));
    table.AddRow(std::move(row));
  }
  return table;
}
