#include "LivePage.h"

extern const unsigned char kReportChartScript[];
extern const unsigned char kReportChartStyle[];

namespace {

constexpr const char* kHead = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Live acquisition</title>
<style>
)HTML";

constexpr const char* kStyle = R"HTML(
body { font-family: system-ui, sans-serif; margin: 1.5em; color: #222; background: #fafafa; }
h1 { font-size: 1.4em; margin: 0 0 0.2em; }
.hint, .note { color: #666; font-size: 0.9em; margin-bottom: 0.6em; }
#status { font-weight: bold; margin: 0.4em 0 0.8em; }
#status.ended { color: #2a7a2a; }
#status.lost { color: #b03030; }
.card { background: #fff; border: 1px solid #ddd; border-radius: 6px; padding: 0.8em; margin: 0 0 1em; }
.card h2 { font-size: 1.05em; margin: 0 0 0.4em; }
.card h3 { font-size: 0.95em; margin: 0.8em 0 0.3em; }
.card .meta { color: #666; font-weight: normal; font-size: 0.9em; }
.scroll-box { overflow: auto; max-width: 100%; margin-bottom: 1em; }
table { border-collapse: collapse; background: #fff; font-size: 0.85em; }
th, td { border: 1px solid #ddd; padding: 0.2em 0.5em; text-align: right; white-space: nowrap; }
th { background: #f0f0f0; }
td:nth-child(2) { text-align: left; }
.identifier-box { max-height: 14em; }
.write { margin: 0.3em 0 0.6em; }
.write input { width: 8em; }
#writes { font-family: monospace; font-size: 0.85em; color: #444; white-space: pre-wrap; }
button { margin: 0 0.5em 0.8em 0; }
</style>
</head>
<body>
<h1 id="title">Live acquisition</h1>
<div id="status">Connecting…</div>
<div class="hint">The charts follow the last seconds while the run goes; drag across a chart to zoom every chart
into the whole run so far (thinned to min/max buckets), "Follow" to go back to the present, "Show all" for the
whole run.</div>
<button id="follow">Follow</button><button id="show-all">Show all</button>
<div class="scroll-box"><table id="summary"></table></div>
<div id="writes"></div>
<div id="charts"></div>
<script>
)HTML";

constexpr const char* kScript = R"HTML(
(function () {
  "use strict";
  const windowSeconds = 10;
  const chartHeight = 200;
  const palette = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b"];
  const kindColours = { data: "#1f77b4", remote: "#2ca02c", error: "#d62728", status: "#ff7f0e",
                        transmit: "#9467bd", statistic: "#444444" };
  const token = new URLSearchParams(location.search).get("token") || "";
  const statusLine = document.getElementById("status");
  const container = document.getElementById("charts");
  const width = () => Math.max(400, container.clientWidth - 30);
  const cards = new Map();   // channel id -> { element, plot, overview, recent, samples, ... }
  const plots = [];
  let following = true;
  let latest = 0;
  let ended = false;
  let syncing = false;

  function setStatus(text, kind) { statusLine.textContent = text; statusLine.className = kind || ""; }
  function hex(id, extended) { return "0x" + id.toString(16).toUpperCase().padStart(extended ? 8 : 3, "0"); }
  function seconds(value) {
    if (value == null) return "-";
    const m = Math.abs(value);
    if (m < 1e-9) return "0 s";
    if (m < 1e-3) return (value * 1e6).toPrecision(4) + " µs";
    if (m < 1) return (value * 1e3).toPrecision(4) + " ms";
    return value.toPrecision(4) + " s";
  }

  function shareX(u, key) {
    if (key !== "x" || syncing) return;
    syncing = true;
    for (const other of plots) {
      if (other !== u) other.setScale("x", { min: u.scales.x.min, max: u.scales.x.max });
    }
    syncing = false;
  }
  function makePlot(holder, title, series, data, extra) {
    const plot = new uPlot(Object.assign({
      title: title, width: width(), height: chartHeight,
      scales: { x: { time: false } },
      series: series,
      axes: [{ label: "s since start" }, {}],
      cursor: { drag: { x: true, y: false } },
      hooks: { setSelect: [u => { if (u.select.width > 0) following = false; }], setScale: [shareX] },
    }, extra || {}), data, holder);
    plots.push(plot);
    return plot;
  }
  function span() {
    return following ? { min: Math.max(0, latest - windowSeconds), max: Math.max(latest, 1) } : null;
  }

  function makeCard(channel) {
    const card = document.createElement("div");
    card.className = "card";
    card.dataset.channel = String(channel.id);
    card.dataset.samples = "0";
    const heading = document.createElement("h2");
    heading.textContent = channel.name + " ";
    const meta = document.createElement("span");
    meta.className = "meta";
    meta.textContent = "id " + channel.id + " · " + channel.rate + "/s" + (channel.unit ? " · " + channel.unit : "") +
                       " · " + channel.kind + (channel.output ? " · output" : "");
    heading.appendChild(meta);
    card.appendChild(heading);
    const entry = { channel: channel, element: card, overview: { x: [], y: [] }, recent: { x: [], y: [] },
                    samples: 0, traffic: null, plot: null };
    if (channel.output) card.appendChild(writeField(channel));
    if (channel.kind === "number") {
      const holder = document.createElement("div");
      card.appendChild(holder);
      entry.plot = makePlot(holder, channel.name, [{ label: "s" }, {
        label: channel.name, stroke: palette[0], width: 1.5, spanGaps: false,
        paths: channel.steps ? uPlot.paths.stepped({ align: 1 }) : undefined }], [[], []]);
    } else if (channel.kind === "traffic") {
      entry.traffic = document.createElement("div");
      card.appendChild(entry.traffic);
    } else {
      const note = document.createElement("div");
      note.className = "note";
      note.textContent = "Records of bytes: counted in the summary, not charted.";
      card.appendChild(note);
    }
    container.appendChild(card);
    cards.set(channel.id, entry);
  }

  function writeField(channel) {
    const box = document.createElement("div");
    box.className = "write";
    const input = document.createElement("input");
    input.type = "text";
    input.placeholder = "0 to " + (2 ** (8 * channel.bytes) - 1);
    input.className = "write-value";
    const button = document.createElement("button");
    button.textContent = "Write now";
    button.className = "write-button";
    const answer = document.createElement("span");
    answer.className = "write-answer note";
    button.addEventListener("click", async () => {
      const value = input.value.trim();
      const address = "/write?token=" + encodeURIComponent(token) + "&channel=" + channel.id + "&" +
                      (/^0x/i.test(value) ? "hex=" + encodeURIComponent(value.slice(2)) : "value=" + encodeURIComponent(value));
      try {
        const reply = await fetch(address, { method: "POST" });
        const body = await reply.json();
        answer.textContent = reply.ok ? " written: " + body.queued : " refused: " + body.error;
      } catch (error) {
        answer.textContent = " refused: " + error;
      }
    });
    box.append("Write a value (decimal, or 0x and hex bytes lowest first): ", input, button, answer);
    return box;
  }

  // The chart: the whole run thinned up to where the recent samples begin, then the recent ones.
  function redraw(entry) {
    if (!entry.plot) return;
    const start = entry.recent.x.length > 0 ? entry.recent.x[0] : Infinity;
    const x = [], y = [];
    for (let i = 0; i < entry.overview.x.length && entry.overview.x[i] < start; i++) {
      x.push(entry.overview.x[i]); y.push(entry.overview.y[i]);
    }
    for (let i = 0; i < entry.recent.x.length; i++) { x.push(entry.recent.x[i]); y.push(entry.recent.y[i]); }
    entry.plot.setData([x, y], false);
    const s = span();
    if (s) entry.plot.setScale("x", s); else entry.plot.redraw(false, true);
  }

  function onTail(message) {
    latest = Math.max(latest, message.latest);
    for (const [id, data] of Object.entries(message.channels)) {
      const entry = cards.get(Number(id));
      if (!entry) continue;
      for (let i = 0; i < data.x.length; i++) { entry.recent.x.push(data.x[i]); entry.recent.y.push(data.y[i]); }
      // The window keeps its last seconds; the whole run stays in the thinned state.
      let cut = 0;
      while (cut < entry.recent.x.length && entry.recent.x[cut] < latest - windowSeconds) cut++;
      if (cut > 0) { entry.recent.x.splice(0, cut); entry.recent.y.splice(0, cut); }
    }
    setSamples(message.samples);
    for (const entry of cards.values()) redraw(entry);
    if (!ended) setStatus("Acquiring: " + latest.toFixed(1) + " s" + (run.seconds ? " of " + run.seconds + " s" : ""));
  }

  function setSamples(samples) {
    for (const [id, count] of Object.entries(samples)) {
      const entry = cards.get(Number(id));
      if (!entry) continue;
      entry.samples = count;
      entry.element.dataset.samples = String(count);
    }
  }

  function summaryTable(summary) {
    const table = document.getElementById("summary");
    table.textContent = "";
    if (!summary.headers.length) return;
    const head = table.insertRow();
    for (const text of summary.headers) {
      const cell = document.createElement("th");
      cell.textContent = text;
      head.appendChild(cell);
    }
    for (const row of summary.rows) {
      const line = table.insertRow();
      for (const text of row) line.insertCell().textContent = text;
    }
  }

  function busLoad(holder, view) {
    const load = view.load;
    const count = Math.max(1, ...load.kinds.map(k => k.counts.length));
    const x = Array.from({ length: count }, (_, i) => i * load.binSeconds);
    const series = [{ label: "s" }].concat(load.kinds.map(k => ({
      label: k.kind + " (" + k.frames + ")", stroke: kindColours[k.kind], fill: kindColours[k.kind] + "55", width: 1,
      paths: uPlot.paths.stepped({ align: 1 }) })));
    makePlot(holder, "Bus load · frames per " + seconds(load.binSeconds) + " bin", series,
             [x].concat(load.kinds.map(k => x.map((_, i) => k.counts[i] || 0))));
  }
  function identifiers(holder, view) {
    const ids = view.identifiers;
    const points = [];
    ids.kinds.forEach((kind, k) => kind.t.forEach((t, i) => points.push([t, k, kind.id[i]])));
    points.sort((a, b) => a[0] - b[0]);
    const x = points.map(p => p[0]);
    const series = [{ label: "s" }].concat(ids.kinds.map(kind => ({
      label: kind.kind, stroke: kindColours[kind.kind], width: 0, paths: () => null,
      points: { show: true, size: 4, fill: kindColours[kind.kind] }, value: (u, v) => v == null ? "-" : hex(v, v > 0x7FF) })));
    makePlot(holder, "Identifiers · one point per frame", series,
             [x].concat(ids.kinds.map((_, k) => points.map(p => p[1] === k ? p[2] : null))),
             { axes: [{ label: "s since start" }, { size: 80, values: (u, s) => s.map(v => hex(Math.round(v), v > 0x7FF)) }] });
  }
  function identifierTable(holder, view) {
    const box = document.createElement("div");
    box.className = "scroll-box identifier-box";
    const table = document.createElement("table");
    table.className = "identifiers";
    const head = table.insertRow();
    for (const title of ["Identifier", "Kind", "Bus", "Frames", "First", "Last", "Mean period", "Spread (σ)", "Data bytes"]) {
      const cell = document.createElement("th");
      cell.textContent = title;
      head.appendChild(cell);
    }
    for (const r of view.table.rows.slice().sort((a, b) => b.frames - a.frames)) {
      const line = table.insertRow();
      for (const text of [hex(r.id, r.extended), r.kind, String(r.bus), String(r.frames), r.first.toFixed(4) + " s",
                          r.last.toFixed(4) + " s", seconds(r.period), seconds(r.spread), r.lengths]) {
        line.insertCell().textContent = text;
      }
    }
    box.appendChild(table);
    holder.appendChild(box);
  }
  function counters(holder, chart) {
    makePlot(holder, chart.title, [{ label: "s" }].concat(chart.series.map((s, i) => ({
      label: s.label, stroke: palette[i % palette.length], width: 1.5 }))), [chart.x].concat(chart.series.map(s => s.values)));
  }

  // The traffic views are drawn anew from each state; their charts leave the shared zoom first.
  function drawTraffic(entry, channel) {
    for (const plot of entry.trafficPlots || []) {
      plots.splice(plots.indexOf(plot), 1);
      plot.destroy();
    }
    entry.traffic.textContent = "";
    const before = plots.length;
    for (const view of channel.views) {
      if (view.bus != null) {
        const sub = document.createElement("h3");
        sub.textContent = "Bus channel " + view.bus;
        entry.traffic.appendChild(sub);
      }
      for (const draw of [busLoad, identifiers]) {
        const holder = document.createElement("div");
        entry.traffic.appendChild(holder);
        draw(holder, view);
      }
      identifierTable(entry.traffic, view);
    }
    for (const chart of channel.charts) {
      const holder = document.createElement("div");
      entry.traffic.appendChild(holder);
      counters(holder, chart);
    }
    entry.trafficPlots = plots.slice(before);
    const s = span();
    if (s) for (const plot of entry.trafficPlots) plot.setScale("x", s);
  }

  function onState(message) {
    latest = Math.max(latest, message.latest);
    const report = message.report;
    document.getElementById("title").textContent = (ended ? "" : "Live: ") + report.title;
    document.title = report.title;
    summaryTable(report.summary);
    for (const channel of report.channels) {
      const entry = cards.get(channel.id);
      if (!entry) continue;
      if (entry.traffic) {
        drawTraffic(entry, channel);
      } else if (channel.charts.length > 0) {
        const chart = channel.charts[0];
        entry.overview = { x: chart.x, y: chart.series[0].values };
        if (ended) entry.recent = { x: [], y: [] };  // the end's state holds every bucket the report has
        redraw(entry);
      }
    }
    setSamples(message.samples);
    if (ended) {
      following = false;
      for (const plot of plots) plot.setScale("x", { min: 0, max: Math.max(latest, 1e-3) });
      document.body.dataset.ended = "true";
    }
  }

  const run = { seconds: 0 };
  function onHello(message) {
    run.seconds = message.seconds;
    document.getElementById("title").textContent = "Live: " + message.title;
    for (const plot of plots.splice(0)) plot.destroy();
    container.textContent = "";
    cards.clear();
    for (const channel of message.channels) makeCard(channel);
    setStatus(message.simulated ? "Acquiring in simulated time" : "Acquiring");
  }

  function connect() {
    const socket = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host +
                                 "/stream?token=" + encodeURIComponent(token));
    socket.onmessage = event => {
      const message = JSON.parse(event.data);
      if (message.type === "hello") onHello(message);
      else if (message.type === "tail") onTail(message);
      else if (message.type === "state") onState(message);
      else if (message.type === "write") document.getElementById("writes").textContent += message.text + "\n";
      else if (message.type === "end") { ended = true; setStatus("The run has ended: " + message.outcome, "ended"); }
    };
    socket.onclose = () => { if (!ended) setStatus("The connection to qorhost is lost", "lost"); };
  }

  document.getElementById("follow").addEventListener("click", () => {
    following = true;
    for (const entry of cards.values()) redraw(entry);
  });
  document.getElementById("show-all").addEventListener("click", () => {
    following = false;
    for (const plot of plots) plot.setScale("x", { min: 0, max: Math.max(latest, 1e-3) });
  });
  window.addEventListener("resize", () => { for (const plot of plots) plot.setSize({ width: width(), height: chartHeight }); });
  connect();
})();
</script>
</body>
</html>
)HTML";

}  // namespace

const std::string& CLivePage::Html() {
  static const std::string page = std::string(kHead) + reinterpret_cast<const char*>(kReportChartStyle) + kStyle +
                                  reinterpret_cast<const char*>(kReportChartScript) + "\n</script>\n<script>\n" +
                                  kScript;
  return page;
}
