/*
 * Collects the samples of a running acquisition and turns them into JSON texts: a greeting, a tail
 * of what is new, and a state of the whole run. OnChannels and OnSample only store their input
 * under m_mutex; TakeTail swaps it out and, without the lock, feeds the report, the totals and the
 * tail. Whatever lies outside those hand-over members has no lock, so the calls that use it must
 * stay on one thread. Rows have to be adopted before samples are counted, because samples refer to
 * channels by row index.
 */
#include "LiveState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "AcquisitionSummary.h"
#include "ChannelTable.h"
#include "HostError.h"
#include "HostText.h"
#include "NumberText.h"
#include "ReportWriter.h"
#include "ReportPage.h"
#include "SeriesThinner.h"

namespace {

using json = nlohmann::json;

bool IsNumber(const SChannelRow& row) { return row.kind == "number"; }
bool IsTraffic(const SChannelRow& row) { return row.kind == "traffic"; }

// JSON has no NaN or infinity. A null in their place keeps the list of values as long as its list
// of times.
json Finite(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

// Compact output; text that is not valid UTF-8, such as in a channel's name, gets replacement
// characters, where the library's default would throw.
std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

CLiveState::CLiveState(std::string title, std::vector<std::string> candumpNames)
    : m_title(std::move(title)), m_candumpNames(std::move(candumpNames)) {
  m_report.SetTitle(m_title);
}

// Only hands the rows over; Adopt takes them on its first call after this. Rows given after that
// are stored but not used.
void CLiveState::OnChannels(const std::vector<SChannelRow>& channels) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_givenRows = channels;
  m_rowsGiven = true;
}

// Returns true only on the one call that takes the rows over. The lock covers just the swap;
// everything derived from the rows is built after it is released.
bool CLiveState::Adopt() {
  if (m_ready) return false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_rowsGiven) return false;
    m_rows.swap(m_givenRows);
  }
  m_ready = true;
  const std::vector<SChannelRow>& channels = m_rows;
  // Totals, channels and tails run parallel to m_rows: the same index means the same channel in
  // each, so they must be sized together.
  m_totals.assign(channels.size(), SChannelTotals());
  m_channels.clear();
  for (const SChannelRow& row : channels) m_channels.push_back(CChannelTable::ChannelOf(row));
  const CChannelCatalog catalog(m_channels);
  try {
    m_interfaces.reset(new CBusInterfaces(catalog, m_candumpNames));
  } catch (const CHostError&) {
    // The run refuses such names before it starts; the page then shows the default ones.
    m_interfaces.reset(new CBusInterfaces(catalog));
  }
  m_tailTimes.assign(channels.size(), {});
  m_tailValues.assign(channels.size(), {});
  for (const SChannelRow& row : channels) {
    if (row.active && (IsNumber(row) || IsTraffic(row))) m_report.AddChannel(CReportWriter::InfoOf(row));
  }
  return true;
}

// channel is an index into the rows, not a channel's id. The bytes are copied, so the caller's
// buffer may be reused after the call.
void CLiveState::OnSample(std::size_t channel, int64_t hostTicks, double seconds, const uint8_t* bytes,
                          std::size_t size) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The offset is taken before the bytes are appended: after a first sample of 8 bytes, the next
  // has offset 8. An offset stays valid when the vector reallocates, which a pointer would not.
  m_pending.push_back({static_cast<uint32_t>(channel), hostTicks, seconds, m_pendingBytes.size(), size});
  m_pendingBytes.insert(m_pendingBytes.end(), bytes, bytes + size);
}

// NaN stands for a type not handled here or too few bytes; it is plotted as null and left out of
// minimum and maximum. A uint16 has its low byte first: bytes 0x34, 0x12 give 0x1234, which is
// 4660.
double CLiveState::NumberOf(const SChannelRow& row, const uint8_t* bytes, std::size_t size) {
  if (row.type == "double" && size == 8) {
    double value;
    std::memcpy(&value, bytes, sizeof value);  // little-endian on both targets
    return value;
  }
  if (row.type == "uint8" && size >= 1) return bytes[0];
  if (row.type == "uint16" && size >= 2) return static_cast<double>(bytes[0] | (bytes[1] << 8));
  return std::nan("");
}

// Returns empty text when there are no rows yet or nothing new. Samples that arrive before the
// rows stay in m_pending, since the early return comes ahead of the swap.
std::string CLiveState::TakeTail() {
  Adopt();
  if (!m_ready) return std::string();
  // Clearing before the swap hands empty buffers back to OnSample, and the lock is held only for
  // two swaps, however many samples wait.
  m_taken.clear();
  m_takenBytes.clear();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_taken.swap(m_pending);
    m_takenBytes.swap(m_pendingBytes);
  }
  if (m_taken.empty()) return std::string();
  for (auto& times : m_tailTimes) times.clear();
  for (auto& values : m_tailValues) values.clear();
  for (const SPending& sample : m_taken) {
    if (sample.channel >= m_rows.size()) continue;
    const SChannelRow& row = m_rows[sample.channel];
    const uint8_t* bytes = m_takenBytes.data() + sample.offset;
    SChannelTotals& totals = m_totals[sample.channel];
    Count(sample.channel, sample, bytes);
    m_latest = std::max(m_latest, sample.seconds);
    if (IsTraffic(row)) {
      m_report.AddRecord(row.id, sample.seconds, bytes, sample.size);
      continue;
    }
    // Channels that are neither numbers nor traffic are only counted; they get no points in the
    // report or the tail.
    if (!IsNumber(row)) continue;
    const double value = NumberOf(row, bytes, sample.size);
    m_report.AddNumber(row.id, sample.seconds, value);
    if (!std::isnan(value)) {
      totals.minimum = totals.anyValue ? std::min(totals.minimum, value) : value;
      totals.maximum = totals.anyValue ? std::max(totals.maximum, value) : value;
      totals.anyValue = true;
    }
    m_tailTimes[sample.channel].push_back(sample.seconds);
    m_tailValues[sample.channel].push_back(value);
  }
  json channels = json::object();
  const CSeriesThinner thinner(kTailBuckets);
  for (std::size_t c = 0; c < m_rows.size(); ++c) {
    // A channel without new points is left out of "channels", whereas "samples" carries the
    // running count of every row.
    if (m_tailTimes[c].empty()) continue;
    ReportChart chart;
    chart.labels = {m_rows[c].name};
    chart.times = m_tailTimes[c];
    chart.values = {m_tailValues[c]};
    const ReportChart thinned = thinner.Thin(chart);
    json values = json::array();
    for (double value : thinned.values[0]) values.push_back(Finite(value));
    channels[std::to_string(m_rows[c].id)] = {{"x", thinned.times}, {"y", values}};
  }
  // Joined as text because SamplesJson already returns serialized JSON; passing it through Dump
  // would quote it as a string.
  return std::string("{\"type\":\"tail\",\"latest\":") + Dump(m_latest) + ",\"samples\":" + SamplesJson() +
         ",\"channels\":" + Dump(channels) + "}";
}

void CLiveState::Count(std::size_t channel, const SPending& sample, const uint8_t* bytes) {
  // Keeps the tick and time pairs of the earliest and the latest sample over all channels,
  // compared by time because channels may be delivered out of order with each other.
  // RunningSummary derives the clock's frequency from these pairs.
  if (!m_anyTicks || sample.seconds < m_firstSeconds) {
    m_firstTicks = sample.hostTicks;
    m_firstSeconds = sample.seconds;
  }
  if (!m_anyTicks || sample.seconds >= m_lastSeconds) {
    m_latestTicks = sample.hostTicks;
    m_lastSeconds = sample.seconds;
  }
  m_anyTicks = true;
  SChannelTotals& totals = m_totals[channel];
  if (totals.samples == 0) totals.first = sample.seconds;
  ++totals.samples;
  totals.last = sample.seconds;
  const SChannel& described = m_channels[channel];
  if (!described.IsTraffic()) return;
  // The records of one period carry its due time t or t + 1 tick: one more than a tick later starts
  // the next.
  if (totals.periods == 0 || sample.hostTicks > totals.periodStart + 1) {
    ++totals.periods;
    totals.periodStart = sample.hostTicks;
  }
  // The decoder reads a record of the channel's largest size; a shorter one is read zero-padded.
  m_record.assign(std::max(described.valueBytes, sample.size), 0);
  std::copy(bytes, bytes + sample.size, m_record.begin());
  ++totals.kinds[static_cast<std::size_t>(CTrafficRecordDecoder::Decode(described, m_record.data()).kind)];
}

std::string CLiveState::SamplesJson() const {
  json samples = json::object();
  for (std::size_t c = 0; c < m_rows.size(); ++c) samples[std::to_string(m_rows[c].id)] = m_totals[c].samples;
  return Dump(samples);
}

std::vector<std::vector<std::string>> CLiveState::RunningSummary() const {
  // The clock's frequency from two of its readings and their times; the predictions wait for it.
  const double spanSeconds = m_lastSeconds - m_firstSeconds;
  // Ticks 5,000,000 at 0.5 s and 25,000,000 at 2.5 s give 20,000,000 / 2.0 = 10,000,000 per
  // second; rounding removes the small error of times held as doubles. Zero means not known yet.
  const double ticksPerSecond =
      spanSeconds > 0.0 ? std::round(static_cast<double>(m_latestTicks - m_firstTicks) / spanSeconds) : 0.0;
  // Counts from time zero of the run, not from the first sample: in the same example 2.5 s gives
  // 25,000,000 ticks.
  const int64_t elapsedTicks = static_cast<int64_t>(std::llround(m_lastSeconds * ticksPerSecond));
  const bool interfaces = m_interfaces && !m_interfaces->List().empty();
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"Channel", "Name", "Delivered", "Predicted", "First", "Last", "Minimum", "Maximum", "Unit", "Records",
                  "Records by kind"});
  // The heading goes in at the same position as each row's names below; the two inserts must stay
  // in step or the columns shift.
  if (interfaces) rows.front().insert(rows.front().begin() + 2, "Interfaces");
  char text[2][32];
  for (std::size_t c = 0; c < m_rows.size(); ++c) {
    const SChannel& channel = m_channels[c];
    const SChannelTotals& totals = m_totals[c];
    // An inactive channel still gets a row if it delivered anything.
    if (!channel.validAndActive && totals.samples == 0) continue;
    std::snprintf(text[0], sizeof text[0], "%.7f", totals.first);
    std::snprintf(text[1], sizeof text[1], "%.7f", totals.last);
    const bool any = totals.samples > 0;
    std::string delivered = std::to_string(totals.samples);
    std::string predicted =
        ticksPerSecond > 0.0 ? std::to_string(CAcquisitionSummary::Predicted(channel, elapsedTicks, ticksPerSecond)) : "-";
    std::string records = "-";
    // Traffic is predicted in periods, so its delivered column must count periods too. The record
    // count moves to its own column first, before delivered is overwritten.
    if (channel.IsTraffic()) {
      if (ticksPerSecond > 0.0) predicted += " periods";
      records = delivered + " records";
      delivered = std::to_string(totals.periods) + " periods";
    }
    rows.push_back({std::to_string(channel.id), CHostText::Escaped(channel.name), delivered, predicted,
                    any ? text[0] : "-", any ? text[1] : "-",
                    totals.anyValue ? CNumberText::Shortest(totals.minimum) : "-",
                    totals.anyValue ? CNumberText::Shortest(totals.maximum) : "-", CHostText::Escaped(channel.unit),
                    records, CAcquisitionSummary::KindsText(totals.kinds)});
    if (interfaces) {
      const std::string names = m_interfaces->NamesOf(c);
      rows.back().insert(rows.back().begin() + 2, names.empty() ? "-" : names);
    }
  }
  return rows;
}

// Until the run is finished, each call renews the summary from the totals; afterwards the one
// given to Finish stays. The summary always has its heading row, so front() is valid even without
// channels.
std::string CLiveState::StateJson() {
  if (!m_finished) {
    std::vector<std::vector<std::string>> summary = RunningSummary();
    m_report.SetSummary(summary.front(), {summary.begin() + 1, summary.end()});
  }
  const std::string report = CReportPage(m_report, m_finished ? CReport::kPageBuckets : kLiveBuckets).DataJson();
  return std::string("{\"type\":\"state\",\"ended\":") + (m_finished ? "true" : "false") +
         ",\"latest\":" + Dump(m_latest) + ",\"samples\":" + SamplesJson() + ",\"report\":" + report + "}";
}

// Drains the last pending samples first, so that the final state includes them. The tail text is
// dropped here, so those points reach a viewer only through StateJson. An empty summary or start
// text leaves what the report already has.
void CLiveState::Finish(const std::vector<std::vector<std::string>>& summary, const std::string& startText) {
  TakeTail();
  if (!summary.empty()) m_report.SetSummary(summary.front(), {summary.begin() + 1, summary.end()});
  if (!startText.empty()) m_report.SetTitle(m_title + ", started " + startText);
  m_finished = true;
}

// Does not adopt rows itself: before Adopt has succeeded, the list of channels is empty. Inactive
// channels are left out, though SamplesJson counts them.
std::string CLiveState::HelloJson(double runSeconds, bool simulated) const {
  json channels = json::array();
  for (const SChannelRow& row : m_rows) {
    if (!row.active) continue;
    channels.push_back({{"id", row.id},
                        {"name", row.name},
                        {"kind", row.kind},
                        {"type", row.type},
                        {"rate", row.rate},
                        {"unit", row.unit},
                        {"steps", row.holdsValue || row.type == "uint8"},
                        {"output", row.output},
                        {"bytes", row.valueBytes}});
  }
  return Dump({{"type", "hello"},
               {"title", m_title},
               {"seconds", runSeconds},
               {"simulated", simulated},
               {"channels", channels}});
}
