/*
 * Turns a CReport into one HTML page that carries its data as a JSON literal and draws itself in
 * the browser. DataJson walks the channels, and the functions before it each turn one structure
 * into JSON: charts pass through a CSeriesThinner, while the traffic views' bins, points and
 * tables go out as they were collected. The property names are a contract with the page's scripts,
 * so renaming one means changing both sides. Html then joins the parts in the order in which the
 * browser must meet them.
 */
#include "ReportPage.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "PageParts.h"
#include "Report.h"
#include "SeriesThinner.h"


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
  // Reached only by a value outside the enumeration; the switch has no default, so a compiler can
  // warn when a new kind is not handled.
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
  // Gives one entry per value, null included, so arrays that run in parallel, such as times and
  // values, keep matching indices.
  json array = json::array();
  for (double value : values) array.push_back(std::isfinite(value) ? json(value) : json(nullptr));
  return array;
}

// Needs a label for each series of values, as labels[s] is read without a check.
json ChartJson(const ReportChart& chart, const CSeriesThinner& thinner) {
  const ReportChart thinned = thinner.Thin(chart);
  json series = json::array();
  for (std::size_t s = 0; s < thinned.values.size(); ++s) {
    // nlohmann json makes an object of a brace list whose elements are pairs starting with a
    // string; the same form builds the objects further down.
    series.push_back({{"label", thinned.labels[s]}, {"values", Numbers(thinned.values[s])}});
  }
  // The count tells how many samples the chart stands for, not how many points are drawn. A number
  // channel of 1,000,000 samples reports 1000000 although its series keeps at most 4000 points; a
  // chart with samples at 0 reports its own points before this thinning.
  return {{"title", thinned.title},       {"unit", thinned.unit},  {"steps", thinned.steps},
          {"points", chart.samples != 0 ? chart.samples : chart.times.size()}, {"x", Numbers(thinned.times)}, {"series", series}};
}

// The bins of each kind that came, without the empty bins after the last frame.
json LoadJson(const CBusLoadBins& load) {
  json kinds = json::array();
  for (std::size_t k = 0; k < kReportFrameKindCount; ++k) {
    // Frames gives 0 for a kind that the bins do not have, so Counts is indexed below only where
    // an entry exists. Frames at 0.5 ms and 3.2 ms in bins of 1 ms give the counts 1, 0, 0, 1.
    if (load.Frames(k) == 0) continue;
    kinds.push_back({{"kind", CTrafficSeries::NameOf(static_cast<EReportFrameKind>(k))},
                     {"frames", load.Frames(k)},
                     {"counts", load.Counts()[k]}});
  }
  return {{"binSeconds", load.BinSeconds()}, {"kinds", kinds}};
}

// Per kind, its points as parallel arrays of times and identifiers.
json PointsJson(const CIdentifierPoints& points) {
  // Indexed by the series' kind without a check, so kinds must stay below kReportFrameKindCount.
  std::vector<std::vector<double>> times(kReportFrameKindCount);
  std::vector<std::vector<uint32_t>> identifiers(kReportFrameKindCount);
  for (const CIdentifierPoints::Series& series : points.AllSeries()) {
    times[series.kind].insert(times[series.kind].end(), series.times.begin(), series.times.end());
    // The identifier is repeated once per time to keep both arrays equally long. Identifier 256 at
    // 0.1 and 0.2 s, then 512 at 0.15 s, give the times 0.1, 0.2, 0.15 and the identifiers 256,
    // 256, 512: grouped by series, not sorted by time.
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
    // One frame has no interval, so period and spread are null; two frames give a period alone;
    // three at 0.0, 0.1 and 0.3 s give a period of 0.15 s and a spread. Null keeps "not
    // measurable" apart from a measured 0.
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
    // A null bus tells the page that the view is not one of two; otherwise the number says which
    // bus channel it shows.
    views.push_back({{"bus", view->ofTwo ? json(view->busChannel) : json(nullptr)},
                     {"load", LoadJson(view->load)},
                     {"identifiers", PointsJson(view->points)},
                     {"table", TableJson(view->table)}});
  }
  return views;
}

// The report's own rules, its body and the script that draws it from REPORT with the shared views.
constexpr const char* kPageStyle = "#report-status { display: none; }\n";

// Empty elements that kPageScript finds by their id and fills, so an id changed here must change
// there too.
constexpr const char* kPageBody = R"HTML(<h1 id="title"></h1>
<div class="hint">Drag across a chart to zoom every chart to that time span (the bus load is binned anew from the
recorded bins); double-click or "Show all" to go back. Click a column of an identifier table to sort by it.
An address ending in #t=FROM,TO opens the page zoomed to that span.</div>
<button id="show-all">Show all</button>
<div class="scroll-box" id="summary-box"><table class="summary" id="summary"></table></div>
<div class="note" id="uncharted"></div>
<div id="charts"></div>
<pre id="report-status"></pre>
)HTML";

// Continues the script element that Html opens before the data, so it has no opening tag of its
// own but closes the script, the body and the document. Names reach the page through textContent
// here, not as markup. The note on left-out channels takes precedence over the one on uncharted
// channels. An address ending in #t=1.5,2.5 zooms to that second, while #t=2.5,1.5 is ignored
// because the end must lie after the start.
constexpr const char* kPageScript = R"HTML(
(function () {
  const report = REPORT;
  document.getElementById("title").textContent = report.title;
  document.title = report.title;
  const table = document.getElementById("summary");
  ReportViews.summaryTable(table, report.summary);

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

  const container = document.getElementById("charts");
  const status = { charts: [], traffic: [] };
  function writeStatus() { document.getElementById("report-status").textContent = JSON.stringify(status); }
  const board = new ReportViews.Board(container, {}, writeStatus);
  for (const channel of report.channels) {
    const card = ReportViews.channelCard(channel);
    container.appendChild(card);
    status.traffic.push(...ReportViews.trafficViews(board, card, channel, []).records);
    for (const chart of channel.charts) {
      const plot = ReportViews.lineChart(board, card, chart);
      status.charts.push({ channel: channel.id, title: chart.title, series: chart.series.length,
                           points: plot.data[0].length, steps: chart.steps, unit: chart.unit || "" });
    }
  }

  document.getElementById("show-all").addEventListener("click", () => board.zoom(0, board.end));
  window.addEventListener("resize", () => board.resize());
  window.reportCharts = board.charts;

  // Where the summary's last column ends, against the page and against the box it scrolls in.
  const box = document.getElementById("summary-box");
  const lastHeader = table.rows.length > 0 ? table.rows[0].cells[table.rows[0].cells.length - 1] : null;
  if (lastHeader) {
    const boxRect = box.getBoundingClientRect();
    status.summary = { lastColumnRight: lastHeader.getBoundingClientRect().right - boxRect.left,
                       boxLeft: boxRect.left, boxRight: boxRect.right, boxClientWidth: box.clientWidth,
                       boxScrollWidth: box.scrollWidth, pageWidth: document.documentElement.clientWidth };
  }
  writeStatus();

  // A time span in the address ("report.html#t=1.5,2.5") opens the page zoomed to it.
  const span = /^#t=([0-9.eE+-]+),([0-9.eE+-]+)$/.exec(location.hash);
  if (span && board.charts.length > 0 && Number(span[2]) > Number(span[1])) {
    board.charts[0].setScale("x", { min: Number(span[1]), max: Number(span[2]) });
  }
})();
</script>
</body>
</html>
)HTML";

}  // namespace

std::string CReportPage::DataJson() const {
  // One thinner serves the whole page. The stored series already hold at most kKeptBuckets
  // buckets, so asking for more buckets brings back no detail.
  const CSeriesThinner thinner(m_buckets);
  json channels = json::array();
  for (const CReport::Channel& channel : m_report.m_channels) {
    // Both arrays are written for each channel, empty where they do not apply, so the script can
    // loop over charts without asking for the kind.
    json charts = json::array();
    json views = json::array();
    if (channel.traffic) {
      views = ViewsJson(*channel.traffic);
      const ReportChart counters = channel.traffic->StatisticCounters();
      // A traffic channel without statistic counters gets no empty chart, only its views.
      if (!counters.labels.empty()) charts.push_back(ChartJson(counters, thinner));
    } else {
      // Chart builds the points anew from the buckets, so making a page leaves the report
      // unchanged and able to take more samples.
      charts.push_back(ChartJson(channel.Chart(), thinner));
    }
    const ReportChannelInfo& info = channel.info;
    channels.push_back({{"id", info.id},     {"name", info.name},          {"rate", info.rate},
                        {"unit", info.unit}, {"kind", KindName(info.kind)}, {"charts", charts},
                        {"views", views},     {"layout", LayoutName(info)}});
  }
  // An empty title gets a default here, as the script shows whatever title it finds. The two
  // limits travel with the data so that the page's notes quote the same constants that CReport
  // applies.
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
  // A first estimate only: each replaced character adds five, and the string grows when needed.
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
  // The head gets a fixed title because Head inserts it as it stands; the run's own title may hold
  // any text and is set by the script from REPORT.
  std::string page = CPageParts::Head("Acquisition report", kPageStyle);
  page += kPageBody;
  // Must come before the page's script, which uses ReportViews, and after the body's elements.
  page += CPageParts::Scripts();
  // JSON is valid as a JavaScript expression, so the data needs no parsing step. REPORT has to be
  // defined before kPageScript, whose function runs as soon as the browser reaches it.
  page += "<script>\nconst REPORT = ";
  page += DataJson();
  page += ";\n";
  page += kPageScript;
  return page;
}
