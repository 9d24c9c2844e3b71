#include "AcquisitionSummary.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "HostText.h"
#include "NumberText.h"
#include "TimeBase.h"

namespace {

// A traffic channel falls due at one tenth of its sample rate.
constexpr double kTrafficRateDivisor = 10.0;
// Below this share of the predicted samples the plug-in fell behind real time. The last samples of
// a run may still be on their way when it stops, so a little less than predicted is normal.
constexpr double kFellBehindShare = 0.9;
// A channel predicted fewer samples than this says too little to call it silent.
constexpr uint64_t kSilentAfterPredicted = 2;

// "1.31 M", "3.0 M", "2500": a count as a warning shows it.
std::string CountText(uint64_t count) {
  // 99999 stays "99999", 250000 becomes "0.25 M" and 12345678 becomes "12.3 M": one decimal fewer
  // from ten million on.
  if (count < 100000) return std::to_string(count);
  char text[32];
  std::snprintf(text, sizeof text, count < 10000000 ? "%.2f M" : "%.1f M", static_cast<double>(count) / 1e6);
  return text;
}

// Puts the bytes together from the lowest up, so neither the alignment of the sample nor the byte
// order of the machine matters: 0x34 0x12 gives 0x1234 = 4660. Every layout but the two integer
// ones is read as an eight-byte double, so callers check IsNumber first.
double NumberOf(const SChannel& channel, const uint8_t* bytes) {
  switch (channel.layout) {
    case EChannelLayout::UInt8:
      return bytes[0];
    case EChannelLayout::UInt16:
      return bytes[0] | (bytes[1] << 8);
    default: {
      uint64_t bits = 0;
      for (std::size_t i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(bytes[i]) << (8 * i);
      double value;
      // Copying the bits is the defined way to view them as a double; a pointer cast would break
      // the aliasing rules.
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
  }
}

}  // namespace

CAcquisitionSummary::CAcquisitionSummary(const CChannelCatalog& catalog, const CBusInterfaces& interfaces)
    : m_catalog(catalog), m_interfaces(interfaces), m_totals(catalog.Channels().size()) {}

void CAcquisitionSummary::Add(std::size_t channelIndex, const SSample& sample) {
  SChannelTotals& totals = m_totals[channelIndex];
  if (totals.samples == 0) totals.first = sample.timeStamp;
  totals.last = sample.timeStamp;
  ++totals.samples;
  const SChannel& channel = m_catalog.Channels()[channelIndex];
  // A channel that is neither traffic nor number gets only its count and times.
  if (channel.IsTraffic()) {
    // Records at ticks 1000, 1001 and 2000 make two periods: 1001 is within one tick of the start
    // at 1000, 2000 is not. periodStart stays at the first record of the period and does not move
    // along with later ones.
    if (totals.periods == 0 || sample.timeStamp > totals.periodStart + 1) {
      ++totals.periods;
      totals.periodStart = sample.timeStamp;
    }
    ++totals.kinds[static_cast<std::size_t>(CTrafficRecordDecoder::Decode(channel, sample.bytes.data()).kind)];
  } else if (channel.IsNumber()) {
    AddValue(totals, channel, sample);
  }
}

void CAcquisitionSummary::AddValue(SChannelTotals& totals, const SChannel& channel, const SSample& sample) {
  const double value = NumberOf(channel, sample.bytes.data());
  // A NaN taken as the first value would become both minimum and maximum, and since every
  // comparison with NaN is false, no later value could replace it.
  if (std::isnan(value)) return;
  if (!totals.hasRange || value < totals.minimum) totals.minimum = value;
  if (!totals.hasRange || value > totals.maximum) totals.maximum = value;
  totals.hasRange = true;
}

void CAcquisitionSummary::AddUnwritten(std::size_t channelIndex, const CSampleCollector::SUnwritten& unwritten) {
  if (unwritten.count == 0) return;
  SChannelTotals& totals = m_totals[channelIndex];
  // Read before unwrittenTimes is set below. While it is false, first and last still hold their
  // initial zeros, and comparing with those would keep a first of 0 over an unwritten sample at
  // tick 500.
  const bool any = totals.samples > 0 || totals.unwrittenTimes;
  totals.first = any && totals.first < unwritten.first ? totals.first : unwritten.first;
  totals.last = any && totals.last > unwritten.last ? totals.last : unwritten.last;
  totals.unwrittenTimes = true;
  // Unwritten samples may have times but no range; those already merged stay, and the range is
  // left alone.
  if (!unwritten.hasRange) return;
  if (!totals.hasRange || unwritten.minimum < totals.minimum) totals.minimum = unwritten.minimum;
  if (!totals.hasRange || unwritten.maximum > totals.maximum) totals.maximum = unwritten.maximum;
  totals.hasRange = true;
}

std::string CAcquisitionSummary::KindsText(const std::array<uint64_t, kRecordKindCount>& kinds) {
  std::string text;
  for (std::size_t k = 0; k < kRecordKindCount; ++k) {
    if (kinds[k] == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::string(CTrafficRecordDecoder::NameOf(static_cast<ERecordKind>(k))) + " " + std::to_string(kinds[k]);
  }
  return text;
}

// Gives other classes the same reading of a sample that the minimum and maximum use; a NaN is
// returned as it is.
double CAcquisitionSummary::ValueOf(const SChannel& channel, const uint8_t* value) { return NumberOf(channel, value); }

uint64_t CAcquisitionSummary::Predicted(const SChannel& channel, int64_t elapsedTicks, double ticksPerSecond) {
  if (!channel.validAndActive || !(channel.sampleRate > 0.0) || elapsedTicks < 0) return 0;
  // The plug-in's own arithmetic: ticks per sample times samples per period, cut to whole ticks. A
  // product in seconds (elapsed × rate) lands a hair below a whole count at many stop times.
  const double samplesPerPeriod = channel.IsTraffic() ? kTrafficRateDivisor : 1.0;
  const double periodTicks = ticksPerSecond / channel.sampleRate * samplesPerPeriod;
  constexpr double kFirstOutOfRange = 9223372036854775808.0;  // 2^63
  if (!(periodTicks >= 1.0) || !(periodTicks < kFirstOutOfRange)) return 0;
  const auto period = static_cast<uint64_t>(static_cast<int64_t>(periodTicks));
  return static_cast<uint64_t>(elapsedTicks) / period + 1;
}

SSummaryTable CAcquisitionSummary::Table(int64_t startTicks, int64_t endTicks, double ticksPerSecond,
                                      const std::vector<uint64_t>& dropped) const {
  const CTimeBase time(startTicks, ticksPerSecond);
  const int64_t elapsed = endTicks - startTicks;
  bool anyLost = false;
  for (const uint64_t lost : dropped) anyLost = anyLost || lost > 0;
  std::vector<std::string> header = {"Channel", "Name", "Delivered", "Predicted", "First", "Last", "Minimum", "Maximum",
                                     "Unit", "Records", "Records by kind"};
  // Shown only when it matters: samples that arrived but could not be queued for the files.
  anyLost = anyLost && m_filesWritten;
  if (anyLost) header.insert(header.begin() + 3, "Not written");
  const bool interfaces = !m_interfaces.List().empty();
  if (interfaces) header.insert(header.begin() + 2, "Interfaces");
  SSummaryTable table;
  // Name, unit and the records by kind are texts; the rest are numbers.
  for (const std::string& title : header) {
    table.numeric.push_back(title != "Name" && title != "Interfaces" && title != "Unit" && title != "Records by kind");
  }
  table.rows.push_back(std::move(header));
  for (std::size_t i = 0; i < m_totals.size(); ++i) {
    const SChannel& channel = m_catalog.Channels()[i];
    const SChannelTotals& totals = m_totals[i];
    const uint64_t lost = i < dropped.size() ? dropped[i] : 0;
    if (!channel.validAndActive && totals.samples == 0 && lost == 0) continue;
    const bool any = totals.samples > 0 || totals.unwrittenTimes;
    std::string predicted = std::to_string(Predicted(channel, elapsed, ticksPerSecond));
    // A traffic channel delivers records, any number per period: what compares with the prediction
    // is the periods, and the records have a column of their own.
    std::string delivered = std::to_string(totals.samples + lost);
    std::string records = "-";
    if (channel.IsTraffic()) {
      predicted += " periods";
      records = delivered + " records";
      delivered = std::to_string(totals.periods) + " periods";
    }
    std::vector<std::string> row = {std::to_string(channel.id),
                                    CHostText::Escaped(channel.name),
                                    delivered,
                                    predicted,
                                    any ? time.SecondsText(totals.first) : "-",
                                    any ? time.SecondsText(totals.last) : "-",
                                    totals.hasRange ? CNumberText::Shortest(totals.minimum) : "-",
                                    totals.hasRange ? CNumberText::Shortest(totals.maximum) : "-",
                                    CHostText::Escaped(channel.unit),
                                    records,
                                    KindsText(totals.kinds)};
    if (anyLost) row.insert(row.begin() + 3, std::to_string(lost));
    if (interfaces) {
      const std::string names = m_interfaces.NamesOf(i);
      row.insert(row.begin() + 2, names.empty() ? "-" : names);
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

std::vector<std::string> CAcquisitionSummary::Warnings(int64_t startTicks, int64_t endTicks, double ticksPerSecond,
                                                       const std::vector<uint64_t>& dropped) const {
  const int64_t elapsed = endTicks - startTicks;
  std::vector<std::string> warnings;
  uint64_t delivered = 0;
  uint64_t predicted = 0;
  std::size_t counted = 0;
  for (std::size_t i = 0; i < m_totals.size(); ++i) {
    const SChannel& channel = m_catalog.Channels()[i];
    if (!channel.validAndActive) continue;
    const uint64_t channelDelivered = m_totals[i].samples + (i < dropped.size() ? dropped[i] : 0);
    const uint64_t channelPredicted = Predicted(channel, elapsed, ticksPerSecond);
    if (channelDelivered == 0) {
      if (channelPredicted >= kSilentAfterPredicted) {
        warnings.push_back("channel " + std::to_string(channel.id) + " '" + CHostText::Escaped(channel.name) +
                           "' delivered nothing (qorhost show lists its type, parameters and record file)");
      }
      continue;
    }
    // Traffic channels deliver a number of records per period that their switches decide.
    if (channel.IsTraffic()) continue;
    delivered += channelDelivered;
    predicted += channelPredicted;
    ++counted;
  }
  if (counted > 0 && static_cast<double>(delivered) < kFellBehindShare * static_cast<double>(predicted)) {
    warnings.push_back("the plug-in delivered " + CountText(delivered) + " of " + CountText(predicted) +
                       " samples predicted on " + std::to_string(counted) +
                       (counted == 1 ? " channel" : " channels") + ": it fell behind real time");
  }
  return warnings;
}
