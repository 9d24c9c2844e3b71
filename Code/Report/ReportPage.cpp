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

// The layout of a traffic channel's records; empty for other channels.
const char* LayoutName(const ReportChannelInfo& info) {
  if (info.kind != EReportChannelKind::Traffic) return "";
  switch (info.trafficLayout) {
    case EReportTrafficLayout::CanOneChannel:
      return "can";
    case EReportTrafficLayout::CanTwoChannels:
      return "can two-channel";
    case EReportTrafficLayout::FlexRay:
      return "flexray";
  }
  return "";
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

// The bins of each kind that came, without the empty bins after the last frame.
json LoadJson(const CBusLoadBins& load) {
  json kinds = json::array();
  for (std::size_t k = 0; k < kReportFrameKindCount; ++k) {
    if (load.Frames(k) == 0) continue;
    kinds.push_back({{"kind", CTrafficSeries::NameOf(static_cast<EReportFrameKind>(k))},
                     {"frames", load.Frames(k)},
                     {"counts", load.Counts()[k]}});
  }
  return {{"binSeconds", load.BinSeconds()}, {"kinds", kinds}};
}

// Per kind, its points as parallel arrays of times and identifiers.
json PointsJson(const CIdentifierPoints& points) {
  std::vector<std::vector<double>> times(kReportFrameKindCount);
  std::vector<std::vector<uint32_t>> identifiers(kReportFrameKindCount);
  for (const CIdentifierPoints::Series& series : points.AllSeries()) {
    times[series.kind].insert(times[series.kind].end(), series.times.begin(), series.times.end());
    identifiers[series.kind].insert(identifiers[series.kind].end(), series.times.size(), series.identifier);
  }
  json kinds = json::array();
  for (std::size_t k = 0; k < kReportFrameKindCount; ++k) {
    if (times[k].empty()) continue;
    kinds.push_back({{"kind", CTrafficSeries::NameOf(static_cast<EReportFrameKind>(k))},
                     {"rare", points.IsRare(static_cast<uint8_t>(k))},
                     {"t", Numbers(times[k])},
                     {"id", identifiers[k]}});
  }
  return {{"points", points.Points()}, {"unplaced", points.Unplaced()}, {"kinds", kinds}};
}

json TableJson(const CIdentifierTable& table) {
  json rows = json::array();
  for (const CIdentifierTable::Row& row : table.Rows()) {
    const bool periodic = row.frames > 1;
    const bool spread = row.frames > 2;  // two intervals at least
    rows.push_back({{"id", row.identifier},
                    {"extended", row.extended},
                    {"kind", CTrafficSeries::NameOf(static_cast<EReportFrameKind>(row.kind))},
                    {"bus", row.busChannel},
                    {"frames", row.frames},
                    {"first", row.first},
                    {"last", row.last},
                    {"period", periodic ? json(row.meanInterval) : json(nullptr)},
                    {"spread", spread ? json(row.IntervalSpread()) : json(nullptr)},
                    {"lengths", row.LengthsText()}});
  }
  return {{"rows", rows}, {"untabled", table.Untabled()}};
}

json ViewsJson(const CTrafficSeries& traffic) {
  json views = json::array();
  for (const auto& view : traffic.Views()) {
    views.push_back({{"bus", view->ofTwo ? json(view->busChannel) : json(nullptr)},
                     {"load", LoadJson(view->load)},
                     {"identifiers", PointsJson(view->points)},
                     {"table", TableJson(view->table)}});
  }
  return views;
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
.card h3 { font-size: 0.95em; margin: 0.8em 0 0.3em; }
.card .meta { color: #666; font-weight: normal; font-size: 0.9em; }
.scroll-box { overflow: auto; max-width: 100%; margin-bottom: 1.5em; }
table.summary, table.identifiers { border-collapse: collapse; background: #fff; font-size: 0.9em; }
table.summary th, table.summary td, table.identifiers th, table.identifiers td {
  border: 1px solid #ddd; padding: 0.25em 0.6em; text-align: right; white-space: nowrap; }
table.summary th, table.identifiers th { background: #f0f0f0; position: sticky; top: 0; }
table.summary td:nth-child(2), table.identifiers td:nth-child(2) { text-align: left; }
table.summary { font-size: 0.85em; }
table.summary th, table.summary td { padding: 0.2em 0.45em; }
table.summary th { white-space: normal; }
table.summary td:nth-child(2) { white-space: normal; min-width: 5em; }
table.summary td:last-child { text-align: left; white-space: normal; min-width: 7em; }
table.identifiers th { cursor: pointer; user-select: none; }
table.identifiers th[data-order="1"]::after { content: " \25B2"; }
table.identifiers th[data-order="-1"]::after { content: " \25BC"; }
.identifier-box { max-height: 18em; margin-bottom: 0.5em; }
.note { color: #666; font-size: 0.85em; }
button { margin-bottom: 1em; }
#report-status { display: none; }
</style>
</head>
<body>
<h1 id="title"></h1>
<div class="hint">Drag across a chart to zoom every chart to that time span (the bus load is binned anew from the
recorded bins); double-click or "Show all" to go back. Click a column of an identifier table to sort by it.
An address ending in #t=FROM,TO opens the page zoomed to that span.</div>
<button id="show-all">Show all</button>
<div class="scroll-box" id="summary-box"><table class="summary" id="summary"></table></div>
<div class="note" id="uncharted"></div>
<div id="charts"></div>
<pre id="report-status"></pre>
<script>
)HTML";

constexpr const char* kPageScript = R"HTML(
(function () {
  const palette = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf",
                   "#7f7f7f", "#bcbd22", "#393b79", "#637939"];
  // One colour per frame kind on every traffic chart; the stack of the bus load is in this order.
  const kindColours = { data: "#1f77b4", remote: "#2ca02c", error: "#d62728", status: "#ff7f0e",
                        transmit: "#9467bd", statistic: "#444444" };
  const stackOrder = ["data", "remote", "error", "status", "transmit"];
  const maxLoadBins = 300;
  const chartHeight = 220;
  const report = REPORT;
  document.getElementById("title").textContent = report.title;
  document.title = report.title;

  const table = document.getElementById("summary");
  if (report.summary.headers.length > 0) {
    // A channel's bus interfaces ("can4, can5") go below its name rather than into a column of
    // their own, which would widen the table past the page.
    const interfaces = report.summary.headers.indexOf("Interfaces");
    const name = report.summary.headers.indexOf("Name");
    const head = table.insertRow();
    report.summary.headers.forEach((text, column) => {
      if (column === interfaces) return;
      const cell = document.createElement("th");
      cell.textContent = column === name && interfaces >= 0 ? "Name, interfaces" : text;
      head.appendChild(cell);
    });
    for (const row of report.summary.rows) {
      const line = table.insertRow();
      row.forEach((text, column) => {
        if (column === interfaces) return;
        const cell = line.insertCell();
        cell.textContent = text;
        if (column === name && interfaces >= 0 && row[interfaces] !== "-") {
          const list = document.createElement("small");
          list.textContent = row[interfaces];
          cell.append(document.createElement("br"), list);
        }
      });
    }
  }

  if (report.leftOut > 0 || report.leftOutRows > 0) {
    document.getElementById("uncharted").textContent =
        "The page charts the first " + report.chartedAtMost + " channels and lists the first " + report.listedAtMost +
        " in the summary; " + (report.leftOut > 0 ? "the other " + report.leftOut + " channels" : "") +
        (report.leftOut > 0 && report.leftOutRows > 0 ? " (" + report.leftOutRows + " rows)" : "") +
        (report.leftOut > 0 ? " are" : report.leftOutRows + " rows of further channels are") + " left out of the page.";
  } else if (report.uncharted > 0) {
    document.getElementById("uncharted").textContent =
        "The page charts the first " + report.chartedAtMost + " channels; the other " + report.uncharted +
        " are in the summary only.";
  }

  const charts = [];
  let syncing = false;
  let end = 0;
  function shareX(u, key) {
    if (key !== "x" || syncing) return;
    syncing = true;
    for (const other of charts) {
      if (other !== u && (other.scales.x.min !== u.scales.x.min || other.scales.x.max !== u.scales.x.max)) {
        other.setScale("x", { min: u.scales.x.min, max: u.scales.x.max });
      }
    }
    syncing = false;
  }
  const container = document.getElementById("charts");
  const width = () => Math.max(400, container.clientWidth - 30);
  const status = { charts: [], traffic: [] };

  function seconds(value) {
    if (value == null) return "-";
    const magnitude = Math.abs(value);
    // Times come from whole ticks of 100 ns: what is below a nanosecond is rounding.
    if (magnitude < 1e-9) return "0 s";
    if (magnitude < 1e-3) return (value * 1e6).toPrecision(4) + " µs";
    if (magnitude < 1) return (value * 1e3).toPrecision(4) + " ms";
    return value.toPrecision(4) + " s";
  }
  function hex(id, extended) {
    return "0x" + id.toString(16).toUpperCase().padStart(extended ? 8 : 3, "0");
  }

  function makePlot(holder, title, options, data) {
    const plot = new uPlot(Object.assign({
      title: title,
      width: width(),
      height: chartHeight,
      cursor: { sync: { key: "report" } },
    }, options, {
      scales: Object.assign({ x: { time: false } }, options.scales || {}),
      hooks: Object.assign({}, options.hooks || {}, { setScale: [shareX].concat((options.hooks || {}).setScale || []) }),
    }), data, holder);
    charts.push(plot);
    return plot;
  }

  function lineChart(card, channel, chart) {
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
    const unit = chart.unit || "";
    const plot = makePlot(holder,
      chart.title + (chart.points > chart.x.length ? " (" + chart.points + " points, overview)" : ""),
      { series: series, axes: [{ label: "s since start" }, { label: unit }] }, data);
    status.charts.push({ channel: channel.id, title: chart.title, series: chart.series.length,
                         points: plot.data[0].length, steps: chart.steps, unit: unit });
  }

  // The bus load of [lo, hi): at most maxLoadBins bins, each a whole number of the recorded bins.
  function binLoad(load, lo, hi) {
    const fine = load.binSeconds;
    const count = Math.max(1, ...load.kinds.map(k => k.counts.length));
    const first = Math.max(0, Math.floor(lo / fine));
    const last = Math.min(count, Math.max(first + 1, Math.ceil(hi / fine)));
    // A whole 1, 2 or 5 times a power of ten of the recorded bins, so that bins read as round times.
    let group = 1;
    for (let decade = 1; group * maxLoadBins < last - first; decade *= 10) {
      group = [1, 2, 5, 10].map(m => m * decade).find(g => g * maxLoadBins >= last - first) || 10 * decade;
    }
    const start = Math.floor(first / group) * group;
    const x = [];
    const sums = load.kinds.map(() => []);
    for (let b = start; b < last; b += group) {
      x.push(b * fine);
      load.kinds.forEach((kind, k) => {
        let sum = 0;
        for (let i = b; i < b + group && i < kind.counts.length; i++) sum += kind.counts[i];
        sums[k].push(sum);
      });
    }
    return { x: x, sums: sums, binSeconds: group * fine, first: start, last: last };
  }

  function busLoadChart(holder, channel, view, record) {
    const load = view.load;
    const kinds = load.kinds.map(k => k.kind);
    const stacked = stackOrder.filter(k => kinds.includes(k));
    const count = Math.max(1, ...load.kinds.map(k => k.counts.length));
    end = Math.max(end, count * load.binSeconds);
    let binned = binLoad(load, 0, count * load.binSeconds);
    // Drawn from the top of the stack down, each bar from 0 to the sum of its kind and those below it,
    // so that every kind shows as its own band; the legend shows each kind's own count.
    const drawOrder = stacked.slice().reverse();
    function dataOf(b) {
      const own = {};
      kinds.forEach((kind, k) => { own[kind] = b.sums[k]; });
      const columns = [b.x];
      for (const kind of drawOrder) {
        const below = stacked.slice(0, stacked.indexOf(kind) + 1);
        columns.push(b.x.map((_, i) => below.reduce((sum, k) => sum + own[k][i], 0)));
      }
      if (kinds.includes("statistic")) columns.push(own.statistic.map(count => count > 0 ? count : null));
      return { columns: columns, own: own };
    }
    let current = dataOf(binned);
    const series = [{ label: "s" }];
    for (const kind of drawOrder) {
      series.push({ label: kind, stroke: kindColours[kind], fill: kindColours[kind] + "cc", width: 0,
                    paths: uPlot.paths.bars({ align: 1, size: [1, Infinity] }), points: { show: false },
                    value: (u, v, si, i) => i == null ? "-" : current.own[kind][i] });
    }
    if (kinds.includes("statistic")) {
      // Not stacked: a marker at the count of each bin that holds statistic records.
      series.push({ label: "statistic (apart)", stroke: kindColours.statistic, width: 0, paths: () => null,
                    points: { show: true, size: 7, width: 1.5, stroke: kindColours.statistic, fill: "#ffffff" },
                    value: (u, v, si, i) => i == null ? "-" : current.own.statistic[i] });
    }
    const titleOf = b => "Bus load · frames per " + seconds(b.binSeconds) + " bin" +
                         (load.binSeconds < b.binSeconds ? " (zoom resolves to " + seconds(load.binSeconds) + ")" : "");
    function rebin(u) {
      const lo = u.scales.x.min, hi = u.scales.x.max;
      if (lo == null || hi == null) return;
      const wanted = binLoad(load, lo, hi);
      if (wanted.first === binned.first && wanted.last === binned.last && wanted.binSeconds === binned.binSeconds) return;
      binned = wanted;
      current = dataOf(binned);
      setTimeout(() => {
        u.batch(() => {
          u.setData(current.columns, false);
          u.setScale("x", { min: lo, max: hi });
        });
        u.root.querySelector(".u-title").textContent = titleOf(binned);
        record.bins = u.data[0].length;
        record.binSeconds = binned.binSeconds;
        record.span = [lo, hi];
        record.framesShown = binned.sums.reduce((sum, kind) => sum + kind.reduce((a, b) => a + b, 0), 0);
        writeStatus();
      }, 0);
    }
    const plot = makePlot(holder, titleOf(binned), {
      series: series,
      axes: [{ label: "s since start" }, { label: "frames per bin" }],
      scales: { y: { range: (u, min, max) => [0, Math.max(1, max)] } },
      legend: { live: true },
      hooks: { setScale: [(u, key) => { if (key === "x") rebin(u); }] },
    }, current.columns);
    record.bins = plot.data[0].length;
    record.binSeconds = binned.binSeconds;
    record.frames = load.kinds.reduce((sum, k) => sum + k.frames, 0);
    record.kinds = kinds;
    record.finestBinSeconds = load.binSeconds;
  }

  // Identifier axis ticks at powers of two, which read as round hex numbers.
  const identifierSteps = Array.from({ length: 30 }, (_, i) => 2 ** i);

  function identifierChart(holder, channel, view, record) {
    const ids = view.identifiers;
    const points = [];
    ids.kinds.forEach((kind, k) => { kind.t.forEach((t, i) => points.push([t, k, kind.id[i]])); });
    points.sort((a, b) => a[0] - b[0]);
    const x = points.map(p => p[0]);
    const columns = [x].concat(ids.kinds.map((_, k) => points.map(p => p[1] === k ? p[2] : null)));
    if (x.length > 0) end = Math.max(end, x[x.length - 1]);
    const series = [{ label: "s" }].concat(ids.kinds.map(kind => ({
      label: kind.kind + (kind.rare ? "" : " (thinned)"),
      stroke: kindColours[kind.kind],
      fill: kindColours[kind.kind],
      width: 0,
      paths: () => null,
      points: { show: true, size: kind.rare ? 6 : 4, stroke: kindColours[kind.kind], fill: kindColours[kind.kind] },
      value: (u, v) => v == null ? "-" : hex(v, v > 0x7FF),
    })));
    const plot = makePlot(holder, "Identifiers · one point per frame" +
                          (ids.unplaced > 0 ? " (" + ids.unplaced + " frames of further identifiers not drawn)" : ""), {
      series: series,
      axes: [{ label: "s since start" },
             { label: "identifier", size: 80, incrs: identifierSteps, values: (u, splits) => splits.map(v => hex(Math.round(v), v > 0x7FF)) }],
      scales: { y: { range: (u, min, max) => [Math.min(0, min), Math.max(16, max * 1.05)] } },
    }, columns);
    record.points = plot.data[0].length;
    record.series = ids.kinds.length;
    record.kinds = ids.kinds.map(kind => ({ kind: kind.kind, rare: kind.rare, points: kind.t.length }));
  }

  const identifierColumns = [
    { title: "Identifier", value: r => r.id + (r.extended ? 2 ** 32 : 0), text: r => hex(r.id, r.extended) },
    { title: "Format", value: r => r.extended ? 1 : 0, text: r => r.extended ? "extended" : "standard" },
    { title: "Kind", value: r => r.kind, text: r => r.kind },
    { title: "Frames", value: r => r.frames, text: r => String(r.frames) },
    { title: "First", value: r => r.first, text: r => r.first.toFixed(4) + " s" },
    { title: "Last", value: r => r.last, text: r => r.last.toFixed(4) + " s" },
    { title: "Mean period", value: r => r.period == null ? Infinity : r.period, text: r => seconds(r.period) },
    { title: "Spread (σ)", value: r => r.spread == null ? Infinity : r.spread, text: r => seconds(r.spread) },
    { title: "Data bytes", value: r => r.lengths, text: r => r.lengths },
  ];

  function identifierTable(card, channel, view, record) {
    const columns = identifierColumns.slice();
    if (channel.layout === "flexray") {
      columns.splice(2, 0, { title: "Channel", value: r => r.bus, text: r => r.bus === 0 ? "A" : "B" });
    }
    const box = document.createElement("div");
    box.className = "scroll-box identifier-box";
    const element = document.createElement("table");
    element.className = "identifiers";
    box.appendChild(element);
    card.appendChild(box);
    const rows = view.table.rows.slice();
    const head = element.createTHead().insertRow();
    const body = element.createTBody();
    function fill() {
      body.textContent = "";
      for (const row of rows) {
        const line = body.insertRow();
        for (const column of columns) line.insertCell().textContent = column.text(row);
      }
    }
    columns.forEach((column, c) => {
      const cell = document.createElement("th");
      cell.textContent = column.title;
      cell.addEventListener("click", () => {
        const order = cell.dataset.order === "1" ? -1 : 1;
        for (const other of head.cells) delete other.dataset.order;
        cell.dataset.order = String(order);
        rows.sort((a, b) => {
          const va = column.value(a), vb = column.value(b);
          return (va < vb ? -1 : va > vb ? 1 : 0) * order;
        });
        fill();
      });
      head.appendChild(cell);
    });
    rows.sort((a, b) => b.frames - a.frames);
    fill();
    if (view.table.untabled > 0) {
      const note = document.createElement("div");
      note.className = "note";
      note.textContent = view.table.untabled + " frames of further identifiers are not listed.";
      card.appendChild(note);
    }
    record.table = view.table.rows.map(r => ({ id: r.id, extended: r.extended, kind: r.kind, bus: r.bus,
                                              frames: r.frames, period: r.period }));
    record.tableRows = body.rows.length;
  }

  for (const channel of report.channels) {
    const card = document.createElement("div");
    card.className = "card";
    const heading = document.createElement("h2");
    heading.textContent = channel.name + " ";
    const meta = document.createElement("span");
    meta.className = "meta";
    meta.textContent = "id " + channel.id + " · " + channel.rate + "/s" + (channel.unit ? " · " + channel.unit : "") +
                       " · " + channel.kind + (channel.layout ? " (" + channel.layout + ")" : "");
    heading.appendChild(meta);
    card.appendChild(heading);
    container.appendChild(card);
    for (const view of channel.views) {
      const record = { channel: channel.id, bus: view.bus };
      if (view.bus != null) {
        const sub = document.createElement("h3");
        sub.textContent = "Bus channel " + view.bus;
        card.appendChild(sub);
      }
      const loadHolder = document.createElement("div");
      card.appendChild(loadHolder);
      record.busLoad = {};
      busLoadChart(loadHolder, channel, view, record.busLoad);
      const idHolder = document.createElement("div");
      card.appendChild(idHolder);
      record.identifiers = {};
      identifierChart(idHolder, channel, view, record.identifiers);
      const tableTitle = document.createElement("h3");
      tableTitle.textContent = "Identifiers" + (view.bus != null ? " of bus channel " + view.bus : "");
      card.appendChild(tableTitle);
      identifierTable(card, channel, view, record);
      status.traffic.push(record);
    }
    for (const chart of channel.charts) lineChart(card, channel, chart);
  }

  document.getElementById("show-all").addEventListener("click", () => {
    for (const plot of charts) plot.setScale("x", { min: 0, max: end });
  });
  window.addEventListener("resize", () => {
    for (const plot of charts) plot.setSize({ width: width(), height: chartHeight });
  });
  window.reportCharts = charts;

  // Where the summary's last column ends, against the page and against the box it scrolls in.
  const box = document.getElementById("summary-box");
  const lastHeader = table.rows.length > 0 ? table.rows[0].cells[table.rows[0].cells.length - 1] : null;
  if (lastHeader) {
    const boxRect = box.getBoundingClientRect();
    status.summary = { lastColumnRight: lastHeader.getBoundingClientRect().right - boxRect.left,
                       boxLeft: boxRect.left, boxRight: boxRect.right, boxClientWidth: box.clientWidth,
                       boxScrollWidth: box.scrollWidth, pageWidth: document.documentElement.clientWidth };
  }
  function writeStatus() { document.getElementById("report-status").textContent = JSON.stringify(status); }
  writeStatus();

  // A time span in the address ("report.html#t=1.5,2.5") opens the page zoomed to it.
  const span = /^#t=([0-9.eE+-]+),([0-9.eE+-]+)$/.exec(location.hash);
  if (span && charts.length > 0 && Number(span[2]) > Number(span[1])) {
    charts[0].setScale("x", { min: Number(span[1]), max: Number(span[2]) });
  }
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
    json views = json::array();
    if (channel.traffic) {
      views = ViewsJson(*channel.traffic);
      const ReportChart counters = channel.traffic->StatisticCounters();
      if (!counters.labels.empty()) charts.push_back(ChartJson(counters, thinner));
    } else {
      charts.push_back(ChartJson(channel.Chart(), thinner));
    }
    const ReportChannelInfo& info = channel.info;
    channels.push_back({{"id", info.id},     {"name", info.name},          {"rate", info.rate},
                        {"unit", info.unit}, {"kind", KindName(info.kind)}, {"charts", charts},
                        {"views", views},     {"layout", LayoutName(info)}});
  }
  const json data = {{"title", m_report.m_title.empty() ? std::string("Acquisition report") : m_report.m_title},
                     {"summary", {{"headers", m_report.m_summaryHeaders}, {"rows", m_report.m_summaryRows}}},
                     {"channels", channels},
                     {"uncharted", m_report.m_unchartedIds.size()},
                     {"chartedAtMost", CReport::kMaxChartedChannels},
                     {"leftOut", m_report.m_leftOutChannels},
                     {"leftOutRows", m_report.m_leftOutRows},
                     {"listedAtMost", CReport::kMaxListedChannels}};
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
