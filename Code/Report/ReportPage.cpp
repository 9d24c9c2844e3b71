#include "ReportPage.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "Report.h"
#include "SeriesThinner.h"

extern const unsigned char kReportChartScript[];
extern const unsigned char kReportChartStyle[];

namespace {

using json = nlohmann::json;

const char* KindName(EReportChannelKind kind) {
  switch (kind) {
    case EReportChannelKind::Number:
      return "number";
    case EReportChannelKind::Digital:
      return "digital";
    case EReportChannelKind::Traffic:
      return "traffic";
  }
  return "number";
}

// NaN and the infinities have no JSON form; the charts draw them as gaps.
json Numbers(const std::vector<double>& values) {
  json array = json::array();
  for (double value : values) array.push_back(std::isfinite(value) ? json(value) : json(nullptr));
  return array;
}

json ChartJson(const ReportChart& chart, const CSeriesThinner& thinner) {
  const ReportChart thinned = thinner.Thin(chart);
  json series = json::array();
  for (std::size_t s = 0; s < thinned.values.size(); ++s) {
    series.push_back({{"label", thinned.labels[s]}, {"values", Numbers(thinned.values[s])}});
  }
  return {{"title", thinned.title},       {"unit", thinned.unit},  {"steps", thinned.steps},
          {"points", chart.samples != 0 ? chart.samples : chart.times.size()}, {"x", Numbers(thinned.times)}, {"series", series}};
}

// The page's opening and closing, around the embedded library, its style and the data.
constexpr const char* kPageHead = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Acquisition report</title>
<style>
)HTML";

constexpr const char* kPageStyle = R"HTML(
body { font-family: system-ui, sans-serif; margin: 1.5em; color: #222; background: #fafafa; }
h1 { font-size: 1.4em; margin: 0 0 0.2em; }
.hint { color: #666; font-size: 0.9em; margin-bottom: 1em; }
.card { background: #fff; border: 1px solid #ddd; border-radius: 6px; padding: 0.8em; margin: 0 0 1em; }
.card h2 { font-size: 1.05em; margin: 0 0 0.4em; }
.card .meta { color: #666; font-weight: normal; font-size: 0.9em; }
table.summary { border-collapse: collapse; margin-bottom: 1.5em; background: #fff; }
table.summary th, table.summary td { border: 1px solid #ddd; padding: 0.25em 0.6em; text-align: right; white-space: nowrap; }
table.summary th { background: #f0f0f0; }
table.summary td:nth-child(2) { text-align: left; }
button { margin-bottom: 1em; }
#report-status { display: none; }
</style>
</head>
<body>
<h1 id="title"></h1>
<div class="hint">Drag across a chart to zoom every chart to that time span; double-click or "Show all" to go back.</div>
<button id="show-all">Show all</button>
<table class="summary" id="summary"></table>
<div id="charts"></div>
<pre id="report-status"></pre>
<script>
)HTML";

constexpr const char* kPageScript = R"HTML(
(function () {
  const palette = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf",
                   "#7f7f7f", "#bcbd22", "#393b79", "#637939"];
  const report = REPORT;
  document.getElementById("title").textContent = report.title;
  document.title = report.title;

  const table = document.getElementById("summary");
  if (report.summary.headers.length > 0) {
    const head = table.insertRow();
    for (const text of report.summary.headers) {
      const cell = document.createElement("th");
      cell.textContent = text;
      head.appendChild(cell);
    }
    for (const row of report.summary.rows) {
      const line = table.insertRow();
      for (const text of row) line.insertCell().textContent = text;
    }
  }

  const charts = [];
  let syncing = false;
  let end = 0;
  function shareX(u, key) {
    if (key !== "x" || syncing) return;
    syncing = true;
    for (const other of charts) {
      if (other !== u) other.setScale("x", { min: u.scales.x.min, max: u.scales.x.max });
    }
    syncing = false;
  }
  const width = () => Math.max(400, document.getElementById("charts").clientWidth - 30);
  const container = document.getElementById("charts");
  const status = { charts: [] };

  for (const channel of report.channels) {
    const card = document.createElement("div");
    card.className = "card";
    const heading = document.createElement("h2");
    heading.textContent = channel.name + " ";
    const meta = document.createElement("span");
    meta.className = "meta";
    meta.textContent = "id " + channel.id + " · " + channel.rate + "/s" + (channel.unit ? " · " + channel.unit : "") +
                       " · " + channel.kind;
    heading.appendChild(meta);
    card.appendChild(heading);
    container.appendChild(card);
    for (const chart of channel.charts) {
      const data = [chart.x].concat(chart.series.map(s => s.values));
      if (chart.x.length > 0) end = Math.max(end, chart.x[chart.x.length - 1]);
      const series = [{ label: "s" }].concat(chart.series.map((s, i) => ({
        label: s.label,
        stroke: palette[i % palette.length],
        width: 1.5,
        spanGaps: false,
        paths: chart.steps ? uPlot.paths.stepped({ align: 1 }) : undefined,
      })));
      const holder = document.createElement("div");
      card.appendChild(holder);
      const plot = new uPlot({
        title: chart.title + (chart.points > chart.x.length ? " (" + chart.points + " points, overview)" : ""),
        width: width(),
        height: 220,
        scales: { x: { time: false } },
        axes: [{ label: "s since start" }, { label: chart.unit || "" }],
        cursor: { sync: { key: "report" } },
        series: series,
        hooks: { setScale: [shareX] },
      }, data, holder);
      charts.push(plot);
      status.charts.push({ channel: channel.id, title: chart.title, series: chart.series.length,
                           points: plot.data[0].length });
    }
  }

  document.getElementById("show-all").addEventListener("click", () => {
    for (const plot of charts) plot.setScale("x", { min: 0, max: end });
  });
  window.addEventListener("resize", () => {
    for (const plot of charts) plot.setSize({ width: width(), height: 220 });
  });
  window.reportCharts = charts;
  document.getElementById("report-status").textContent = JSON.stringify(status);
})();
</script>
</body>
</html>
)HTML";

}  // namespace

std::string CReportPage::DataJson() const {
  const CSeriesThinner thinner(m_buckets);
  json channels = json::array();
  for (const CReport::Channel& channel : m_report.m_channels) {
    json charts = json::array();
    if (channel.traffic) {
      charts.push_back(ChartJson(channel.traffic->KindsPerPeriod(), thinner));
      const ReportChart counters = channel.traffic->StatisticCounters();
      if (!counters.labels.empty()) charts.push_back(ChartJson(counters, thinner));
    } else {
      charts.push_back(ChartJson(channel.Chart(), thinner));
    }
    const ReportChannelInfo& info = channel.info;
    channels.push_back({{"id", info.id},     {"name", info.name},          {"rate", info.rate},
                        {"unit", info.unit}, {"kind", KindName(info.kind)}, {"charts", charts}});
  }
  const json data = {{"title", m_report.m_title.empty() ? std::string("Acquisition report") : m_report.m_title},
                     {"summary", {{"headers", m_report.m_summaryHeaders}, {"rows", m_report.m_summaryRows}}},
                     {"channels", channels}};
  // '<' appears only inside JSON strings, where \u003c stands for it: no "</script>" can end the
  // element early, whatever a channel's name holds. Invalid UTF-8 in a name is replaced, not fatal.
  const std::string text = data.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string safe;
  safe.reserve(text.size());
  for (char c : text) {
    if (c == '<') {
      safe += "\\u003c";
    } else {
      safe += c;
    }
  }
  return safe;
}

std::string CReportPage::Html() const {
  std::string page = kPageHead;
  page += reinterpret_cast<const char*>(kReportChartStyle);
  page += kPageStyle;
  page += reinterpret_cast<const char*>(kReportChartScript);
  page += "\n</script>\n<script>\nconst REPORT = ";
  page += DataJson();
  page += ";\n";
  page += kPageScript;
  return page;
}
