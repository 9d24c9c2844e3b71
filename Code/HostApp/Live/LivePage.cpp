/*
 * Puts together the HTML of the live page, whose script then does the work in the browser. The
 * script opens the stream with the token from the page's own address and acts on the messages:
 * "hello" makes the cards, "tail" adds recent samples, "state" replaces the thinned run, the
 * traffic views and the summary. The charts share one span, either the last seconds or the one the
 * reader chose. "end" has to arrive before the last "state", because onState does its closing work
 * once ended is set. Writes go the other way, as a POST to /write whose answer appears beside the
 * field.
 */
#include "LivePage.h"

#include "PageParts.h"

namespace {

// The live page's own rules and body, around the report's views.
constexpr const char* kStyle = R"HTML(
#status { font-weight: bold; margin: 0.4em 0 0.8em; }
#status.ended { color: #2a7a2a; }
#status.lost { color: #b03030; }
.write { margin: 0.3em 0 0.6em; }
.write input { width: 8em; }
#writes { font-family: monospace; font-size: 0.85em; color: #444; white-space: pre-wrap; }
button { margin-right: 0.5em; }
)HTML";

// The script finds these elements by their id and uses them without a check, so an id changed here
// must be changed in kScript too. The two buttons get their listeners as the script runs, which is
// why this text must precede it. Each "hello" empties the charts element and fills it again, while
// the writes element is left alone and grows by one line for each "write" message; the pre-wrap
// rule in kStyle keeps those lines apart. The status text given here stands until the first
// message or the stream's close replaces it.
constexpr const char* kBody = R"HTML(<h1 id="title">Live acquisition</h1>
<div id="status">Connecting…</div>
<div class="hint">The charts follow the last seconds while the run goes; drag across a chart to zoom every chart
into the whole run so far (thinned to min/max buckets; the bus load is binned anew from the recorded bins),
"Follow" to go back to the present, "Show all" for the whole run. Click a column of an identifier table to
sort by it.</div>
<button id="follow">Follow</button><button id="show-all">Show all</button>
<div class="scroll-box" id="summary-box"><table class="summary" id="summary"></table></div>
<div id="writes"></div>
<div id="charts"></div>
)HTML";

// redraw joins two sources without overlap: overview points before the first recent sample, then
// the recent ones. An overview at 0, 4, 8 and 12 s with recent samples from 9.5 s gives 0, 4, 8,
// then 9.5 onwards, so x keeps rising. onTail drops recent samples older than ten seconds: at 25 s
// those before 15 s go. While following, the span at 25 s is 15 to 25, and at 0.3 s it is 0 to 1.
// A typed 0x2c01 is sent as hex=2c01, a typed 300 as value=300. Data for a channel without a card
// is skipped, so "hello" must come first.
constexpr const char* kScript = R"HTML(
(function () {
  "use strict";
  const windowSeconds = 10;
  const token = new URLSearchParams(location.search).get("token") || "";
  const statusLine = document.getElementById("status");
  const container = document.getElementById("charts");
  const cards = new Map();   // channel id -> { element, plot, overview, recent, samples, traffic, ... }
  let following = true;
  let latest = 0;
  let ended = false;
  // The span the reader zoomed to, which the traffic views drawn anew keep; null while following.
  let zoomed = null;
  let spanning = false;
  const board = new ReportViews.Board(container, {
    setSelect: [u => { if (u.select.width > 0) following = false; }],
    setScale: [(u, key) => { if (key === "x" && !spanning && !following) zoomed = { min: u.scales.x.min, max: u.scales.x.max }; }],
  });

  function setStatus(text, kind) { statusLine.textContent = text; statusLine.className = kind || ""; }
  function span() {
    if (following) return { min: Math.max(0, latest - windowSeconds), max: Math.max(latest, 1) };
    return zoomed;
  }
  function setSpan(plots, s) {
    if (!s) return;
    spanning = true;
    for (const plot of plots) plot.setScale("x", s);
    spanning = false;
  }

  function makeCard(channel) {
    const card = ReportViews.channelCard(channel, channel.output ? " · output" : "");
    card.dataset.channel = String(channel.id);
    card.dataset.samples = "0";
    const entry = { channel: channel, element: card, overview: { x: [], y: [] }, recent: { x: [], y: [] },
                    samples: 0, traffic: null, trafficPlots: [], orders: [], plot: null };
    if (channel.output) card.appendChild(writeField(channel));
    if (channel.kind === "number") {
      entry.plot = ReportViews.lineChart(board, card, { title: channel.name, unit: channel.unit, steps: channel.steps,
                                                        points: 0, x: [], series: [{ label: channel.name, values: [] }] });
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
    if (s) setSpan([entry.plot], s); else entry.plot.redraw(false, true);
  }

  function onTail(message) {
    latest = Math.max(latest, message.latest);
    board.end = Math.max(board.end, latest);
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

  // The traffic views are drawn anew from each state, each table keeping the reader's sort.
  function drawTraffic(entry, channel) {
    board.remove(entry.trafficPlots);
    entry.traffic.textContent = "";
    const drawn = ReportViews.trafficViews(board, entry.traffic, channel, entry.orders);
    entry.trafficPlots = drawn.plots;
    entry.records = drawn.records;
    for (const chart of channel.charts) entry.trafficPlots.push(ReportViews.lineChart(board, entry.traffic, chart));
    setSpan(entry.trafficPlots, span());
  }

  function onState(message) {
    latest = Math.max(latest, message.latest);
    const report = message.report;
    window.liveReport = report;
    window.liveStates = (window.liveStates || 0) + 1;
    document.getElementById("title").textContent = (ended ? "" : "Live: ") + report.title;
    document.title = report.title;
    ReportViews.summaryTable(document.getElementById("summary"), report.summary);
    for (const channel of report.channels) {
      const entry = cards.get(channel.id);
      if (!entry) continue;
      if (entry.traffic) {
        drawTraffic(entry, channel);
      } else if (channel.charts.length > 0) {
        const chart = channel.charts[0];
        entry.overview = { x: chart.x, y: chart.series[0].values };
        if (ended) {
          entry.recent = { x: [], y: [] };  // the end's state holds every bucket the report has
          entry.plot.root.querySelector(".u-title").textContent =
              chart.title + (chart.points > chart.x.length ? " (" + chart.points + " points, overview)" : "");
        }
        redraw(entry);
      }
    }
    board.end = Math.max(board.end, latest);
    setSamples(message.samples);
    if (ended) {
      following = false;
      zoomed = { min: 0, max: Math.max(board.end, 1e-3) };
      setSpan(board.charts, zoomed);
      document.body.dataset.ended = "true";
    }
  }

  const run = { seconds: 0 };
  function onHello(message) {
    run.seconds = message.seconds;
    document.getElementById("title").textContent = "Live: " + message.title;
    board.remove(board.charts.slice());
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
    // qorhost closes the stream with a reason once the run's end is out; anything else is a lost
    // connection.
    socket.onclose = event => {
      document.body.dataset.closed = String(event.code);
      document.body.dataset.closeReason = event.reason;
      if (ended) return;
      if (event.code === 1000) {
        const reason = event.reason || "the run has ended";
        setStatus(reason.charAt(0).toUpperCase() + reason.slice(1), "ended");
      }
      else setStatus("The connection to qorhost is lost", "lost");
    };
  }

  document.getElementById("follow").addEventListener("click", () => {
    following = true;
    zoomed = null;
    for (const entry of cards.values()) redraw(entry);
    setSpan(board.charts, span());
  });
  document.getElementById("show-all").addEventListener("click", () => {
    following = false;
    zoomed = { min: 0, max: Math.max(board.end, latest, 1e-3) };
    setSpan(board.charts, zoomed);
  });
  window.addEventListener("resize", () => board.resize());
  window.liveCharts = board.charts;
  connect();
})();
</script>
</body>
</html>
)HTML";

}  // namespace

// The text holds nothing of a particular run: the title, the channels and the run's length arrive
// by the stream, and the token is read from the address. One string can therefore serve each
// request. The returned reference stays valid until the program ends, because the page is a static
// of this function.
const std::string& CLivePage::Html() {
  // The order matters. kScript creates a ReportViews.Board and looks up the elements of kBody as
  // soon as it runs, so the body and the chart scripts must stand before it. kScript has no
  // opening script tag, which is added here, but it does carry the closing tags of the script, the
  // body and the document, so it must come last. C++ makes a static local once even when several
  // threads get here together; the first call pays for the joining and later ones return the same
  // string.
  static const std::string page = CPageParts::Head("Live acquisition", kStyle) + kBody + CPageParts::Scripts() +
                                  "<script>\n" + kScript;
  // CHttpConnection passes this to Reply, whose body parameter is taken by value, so a reply is
  // sent from its own copy and the shared page stays as it is.
  return page;
}
