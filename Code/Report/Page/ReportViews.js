// The report's views, shared by the report's page and the live page (each embeds this file after the
// chart library): charts of one time axis that zoom together, the bus load binned anew from the
// recorded bins on every zoom, the identifiers as points, their sortable table, the summary table.
// Times are seconds since the start of the run; the data is the JSON that CReportPage::DataJson gives.
const ReportViews = (function () {
  "use strict";
  const palette = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf",
                   "#7f7f7f", "#bcbd22", "#393b79", "#637939"];
  // One colour per frame kind on every traffic chart; the stack of the bus load is in this order.
  const kindColours = { data: "#1f77b4", remote: "#2ca02c", error: "#d62728", status: "#ff7f0e",
                        transmit: "#9467bd", statistic: "#444444" };
  const stackOrder = ["data", "remote", "error", "status", "transmit"];
  const maxLoadBins = 300;
  const chartHeight = 220;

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

  // The charts of one page: a zoom of one is the zoom of all. hooks: uPlot hooks that every chart
  // gets besides the shared zoom; changed: called when a chart's shown data changed on its own.
  class Board {
    constructor(container, hooks, changed) {
      this.container = container;
      this.charts = [];
      this.end = 0;
      this.hooks = hooks || {};
      this.changed = changed || (() => {});
      this.syncing = false;
    }
    width() { return Math.max(400, this.container.clientWidth - 30); }
    shareX(u, key) {
      if (key !== "x" || this.syncing) return;
      this.syncing = true;
      for (const other of this.charts) {
        if (other !== u && (other.scales.x.min !== u.scales.x.min || other.scales.x.max !== u.scales.x.max)) {
          other.setScale("x", { min: u.scales.x.min, max: u.scales.x.max });
        }
      }
      this.syncing = false;
    }
    makePlot(holder, title, options, data) {
      const hooks = Object.assign({}, this.hooks, options.hooks || {});
      for (const name of Object.keys(this.hooks)) hooks[name] = [].concat(this.hooks[name], (options.hooks || {})[name] || []);
      hooks.setScale = [(u, key) => this.shareX(u, key)].concat(hooks.setScale || []);
      const plot = new uPlot(Object.assign({
        title: title,
        width: this.width(),
        height: chartHeight,
        cursor: { sync: { key: "report" } },
      }, options, {
        scales: Object.assign({ x: { time: false } }, options.scales || {}),
        hooks: hooks,
      }), data, holder);
      this.charts.push(plot);
      return plot;
    }
    // The charts leave the board and the page.
    remove(plots) {
      for (const plot of plots) {
        const at = this.charts.indexOf(plot);
        if (at >= 0) this.charts.splice(at, 1);
        plot.destroy();
      }
    }
    zoom(min, max) { for (const plot of this.charts) plot.setScale("x", { min: min, max: max }); }
    resize() { for (const plot of this.charts) plot.setSize({ width: this.width(), height: chartHeight }); }
  }

  function summaryTable(table, summary) {
    table.textContent = "";
    if (summary.headers.length === 0) return;
    // A channel's bus interfaces ("can4, can5") go below its name rather than into a column of
    // their own, which would widen the table past the page.
    const interfaces = summary.headers.indexOf("Interfaces");
    const name = summary.headers.indexOf("Name");
    const head = table.insertRow();
    summary.headers.forEach((text, column) => {
      if (column === interfaces) return;
      const cell = document.createElement("th");
      cell.textContent = column === name && interfaces >= 0 ? "Name, interfaces" : text;
      head.appendChild(cell);
    });
    for (const row of summary.rows) {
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

  // A channel's card with its heading; extra: more of the heading's meta text.
  function channelCard(channel, extra) {
    const card = document.createElement("div");
    card.className = "card";
    const heading = document.createElement("h2");
    heading.textContent = channel.name + " ";
    const meta = document.createElement("span");
    meta.className = "meta";
    meta.textContent = "id " + channel.id + " · " + channel.rate + "/s" + (channel.unit ? " · " + channel.unit : "") +
                       " · " + channel.kind + (channel.layout ? " (" + channel.layout + ")" : "") + (extra || "");
    heading.appendChild(meta);
    card.appendChild(heading);
    return card;
  }

  function lineChart(board, card, chart) {
    const data = [chart.x].concat(chart.series.map(s => s.values));
    if (chart.x.length > 0) board.end = Math.max(board.end, chart.x[chart.x.length - 1]);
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
    return board.makePlot(holder,
      chart.title + (chart.points > chart.x.length ? " (" + chart.points + " points, overview)" : ""),
      { series: series, axes: [{ label: "s since start" }, { label: unit }] }, data);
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

  function busLoadChart(board, holder, view, record) {
    const load = view.load;
    const kinds = load.kinds.map(k => k.kind);
    const stacked = stackOrder.filter(k => kinds.includes(k));
    const count = Math.max(1, ...load.kinds.map(k => k.counts.length));
    board.end = Math.max(board.end, count * load.binSeconds);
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
    let destroyed = false;
    function rebin(u) {
      const lo = u.scales.x.min, hi = u.scales.x.max;
      if (lo == null || hi == null) return;
      const wanted = binLoad(load, lo, hi);
      if (wanted.first === binned.first && wanted.last === binned.last && wanted.binSeconds === binned.binSeconds) return;
      binned = wanted;
      current = dataOf(binned);
      setTimeout(() => {
        if (destroyed) return;
        u.batch(() => {
          u.setData(current.columns, false);
          u.setScale("x", { min: lo, max: hi });
        });
        u.root.querySelector(".u-title").textContent = titleOf(binned);
        record.bins = u.data[0].length;
        record.binSeconds = binned.binSeconds;
        record.span = [lo, hi];
        record.framesShown = binned.sums.reduce((sum, kind) => sum + kind.reduce((a, b) => a + b, 0), 0);
        board.changed();
      }, 0);
    }
    const plot = board.makePlot(holder, titleOf(binned), {
      series: series,
      axes: [{ label: "s since start" }, { label: "frames per bin" }],
      scales: { y: { range: (u, min, max) => [0, Math.max(1, max)] } },
      legend: { live: true },
      hooks: { setScale: [(u, key) => { if (key === "x") rebin(u); }], destroy: [() => { destroyed = true; }] },
    }, current.columns);
    record.bins = plot.data[0].length;
    record.binSeconds = binned.binSeconds;
    record.frames = load.kinds.reduce((sum, k) => sum + k.frames, 0);
    record.kinds = kinds;
    record.finestBinSeconds = load.binSeconds;
    return plot;
  }

  // Identifier axis ticks at powers of two, which read as round hex numbers.
  const identifierSteps = Array.from({ length: 30 }, (_, i) => 2 ** i);

  function identifierChart(board, holder, view, record) {
    const ids = view.identifiers;
    const points = [];
    ids.kinds.forEach((kind, k) => { kind.t.forEach((t, i) => points.push([t, k, kind.id[i]])); });
    points.sort((a, b) => a[0] - b[0]);
    const x = points.map(p => p[0]);
    const columns = [x].concat(ids.kinds.map((_, k) => points.map(p => p[1] === k ? p[2] : null)));
    if (x.length > 0) board.end = Math.max(board.end, x[x.length - 1]);
    const series = [{ label: "s" }].concat(ids.kinds.map(kind => ({
      label: kind.kind + (kind.rare ? "" : " (thinned)"),
      stroke: kindColours[kind.kind],
      fill: kindColours[kind.kind],
      width: 0,
      paths: () => null,
      points: { show: true, size: kind.rare ? 6 : 4, stroke: kindColours[kind.kind], fill: kindColours[kind.kind] },
      value: (u, v) => v == null ? "-" : hex(v, v > 0x7FF),
    })));
    const plot = board.makePlot(holder, "Identifiers · one point per frame" +
                                (ids.unplaced > 0 ? " (" + ids.unplaced + " frames of further identifiers not drawn)" : ""), {
      series: series,
      axes: [{ label: "s since start" },
             { label: "identifier", size: 80, incrs: identifierSteps, values: (u, splits) => splits.map(v => hex(Math.round(v), v > 0x7FF)) }],
      scales: { y: { range: (u, min, max) => [Math.min(0, min), Math.max(16, max * 1.05)] } },
    }, columns);
    record.points = plot.data[0].length;
    record.series = ids.kinds.length;
    record.kinds = ids.kinds.map(kind => ({ kind: kind.kind, rare: kind.rare, points: kind.t.length }));
    return plot;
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

  // order: the table's sort, { title, direction } (1 rising, -1 falling), kept by the caller so that a
  // table drawn anew from newer data keeps the column the reader chose; the most frames first until
  // a column is chosen.
  function identifierTable(card, channel, view, record, order) {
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
    function sort() {
      const column = columns.find(c => c.title === order.title);
      if (!column) {
        rows.sort((a, b) => b.frames - a.frames);
        return;
      }
      rows.sort((a, b) => {
        const va = column.value(a), vb = column.value(b);
        return (va < vb ? -1 : va > vb ? 1 : 0) * order.direction;
      });
    }
    function fill() {
      body.textContent = "";
      for (const row of rows) {
        const line = body.insertRow();
        for (const column of columns) line.insertCell().textContent = column.text(row);
      }
    }
    function mark() {
      for (const cell of head.cells) {
        if (cell.textContent === order.title) cell.dataset.order = String(order.direction);
        else delete cell.dataset.order;
      }
    }
    for (const column of columns) {
      const cell = document.createElement("th");
      cell.textContent = column.title;
      cell.addEventListener("click", () => {
        order.direction = order.title === column.title && order.direction === 1 ? -1 : 1;
        order.title = column.title;
        mark();
        sort();
        fill();
      });
      head.appendChild(cell);
    }
    mark();
    sort();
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

  // A traffic channel's views into card: per bus channel its load, its identifiers and their table.
  // orders: one sort per view, kept by the caller. Gives the charts made and one record per view.
  function trafficViews(board, card, channel, orders) {
    const plots = [];
    const records = [];
    channel.views.forEach((view, v) => {
      const record = { channel: channel.id, bus: view.bus };
      if (view.bus != null) {
        const sub = document.createElement("h3");
        sub.textContent = "Bus channel " + view.bus;
        card.appendChild(sub);
      }
      const loadHolder = document.createElement("div");
      card.appendChild(loadHolder);
      record.busLoad = {};
      plots.push(busLoadChart(board, loadHolder, view, record.busLoad));
      const idHolder = document.createElement("div");
      card.appendChild(idHolder);
      record.identifiers = {};
      plots.push(identifierChart(board, idHolder, view, record.identifiers));
      const tableTitle = document.createElement("h3");
      tableTitle.textContent = "Identifiers" + (view.bus != null ? " of bus channel " + view.bus : "");
      card.appendChild(tableTitle);
      if (!orders[v]) orders[v] = { title: null, direction: 0 };
      identifierTable(card, channel, view, record, orders[v]);
      records.push(record);
    });
    return { plots: plots, records: records };
  }

  return { Board: Board, seconds: seconds, hex: hex, summaryTable: summaryTable, channelCard: channelCard,
           lineChart: lineChart, trafficViews: trafficViews, chartHeight: chartHeight };
})();
