#include "LiveState.h"

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "NumberText.h"
#include "ReportWriter.h"
#include "ReportPage.h"
#include "SeriesThinner.h"

namespace {

using json = nlohmann::json;

bool IsNumber(const SChannelRow& row) { return row.kind == "number"; }
bool IsTraffic(const SChannelRow& row) { return row.kind == "traffic"; }

json Finite(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

CLiveState::CLiveState(std::string title) : m_title(std::move(title)) { m_report.SetTitle(m_title); }

void CLiveState::OnChannels(const std::vector<SChannelRow>& channels) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_givenRows = channels;
  m_rowsGiven = true;
}

bool CLiveState::Adopt() {
  if (m_ready) return false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_rowsGiven) return false;
    m_rows.swap(m_givenRows);
  }
  m_ready = true;
  const std::vector<SChannelRow>& channels = m_rows;
  m_totals.assign(channels.size(), SChannelTotals());
  m_tailTimes.assign(channels.size(), {});
  m_tailValues.assign(channels.size(), {});
  for (const SChannelRow& row : channels) {
    if (row.active && (IsNumber(row) || IsTraffic(row))) m_report.AddChannel(CReportWriter::InfoOf(row));
  }
  return true;
}

void CLiveState::OnSample(std::size_t channel, int64_t /*hostTicks*/, double seconds, const uint8_t* bytes,
                          std::size_t size) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pending.push_back({static_cast<uint32_t>(channel), seconds, m_pendingBytes.size(), size});
  m_pendingBytes.insert(m_pendingBytes.end(), bytes, bytes + size);
}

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

std::string CLiveState::TakeTail() {
  Adopt();
  if (!m_ready) return std::string();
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
    if (totals.samples == 0) totals.first = sample.seconds;
    ++totals.samples;
    totals.last = sample.seconds;
    m_latest = std::max(m_latest, sample.seconds);
    if (IsTraffic(row)) {
      m_report.AddRecord(row.id, sample.seconds, bytes, sample.size);
      continue;
    }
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
  return std::string("{\"type\":\"tail\",\"latest\":") + Dump(m_latest) + ",\"samples\":" + SamplesJson() +
         ",\"channels\":" + Dump(channels) + "}";
}

std::string CLiveState::SamplesJson() const {
  json samples = json::object();
  for (std::size_t c = 0; c < m_rows.size(); ++c) samples[std::to_string(m_rows[c].id)] = m_totals[c].samples;
  return Dump(samples);
}

std::vector<std::vector<std::string>> CLiveState::RunningSummary() const {
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"Channel", "Name", "Delivered", "First", "Last", "Minimum", "Maximum", "Unit"});
  char text[4][32];
  for (std::size_t c = 0; c < m_rows.size(); ++c) {
    const SChannelRow& row = m_rows[c];
    const SChannelTotals& totals = m_totals[c];
    if (!row.active && totals.samples == 0) continue;
    std::snprintf(text[0], sizeof text[0], "%.7f", totals.first);
    std::snprintf(text[1], sizeof text[1], "%.7f", totals.last);
    const bool any = totals.samples > 0;
    rows.push_back({std::to_string(row.id), row.name, std::to_string(totals.samples), any ? text[0] : "-",
                    any ? text[1] : "-", totals.anyValue ? CNumberText::Shortest(totals.minimum) : "-",
                    totals.anyValue ? CNumberText::Shortest(totals.maximum) : "-", row.unit});
  }
  return rows;
}

std::string CLiveState::StateJson() {
  if (!m_finished) {
    std::vector<std::vector<std::string>> summary = RunningSummary();
    m_report.SetSummary(summary.front(), {summary.begin() + 1, summary.end()});
  }
  const std::string report = CReportPage(m_report, m_finished ? 2000 : kLiveBuckets).DataJson();
  return std::string("{\"type\":\"state\",\"ended\":") + (m_finished ? "true" : "false") +
         ",\"latest\":" + Dump(m_latest) + ",\"samples\":" + SamplesJson() + ",\"report\":" + report + "}";
}

void CLiveState::Finish(const std::vector<std::vector<std::string>>& summary, const std::string& startText) {
  TakeTail();
  if (!summary.empty()) m_report.SetSummary(summary.front(), {summary.begin() + 1, summary.end()});
  if (!startText.empty()) m_report.SetTitle(m_title + ", started " + startText);
  m_finished = true;
}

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
