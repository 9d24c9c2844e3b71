// The report in a real browser: qorhost acquires the default demo system plus a traffic channel of
// every traffic layout and writes the report; headless Chromium opens it, and every channel's charts
// must have rendered with data: for each traffic channel (and each bus channel of a two-channel layout)
// its bus load and identifiers chart, and an identifier table that shows the periodic pair at the
// channel's period. The page's script writes what it drew into #report-status. Screenshots are kept
// in the build tree (artifacts/report.png, and artifacts/traffic.png of the traffic channels alone).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "ChildProcess.h"
#include "QorhostRunner.h"

#ifndef _WIN32
#  include <unistd.h>
#endif

#ifndef VARNEX_CHROMIUM
#  error "VARNEX_CHROMIUM names the browser program (set by CMake)"
#endif
#ifndef VARNEX_ARTIFACTS
#  error "VARNEX_ARTIFACTS names the folder for the screenshot (set by CMake)"
#endif

namespace {

using json = nlohmann::json;

// The traffic layouts, as a configuration file names them, and the identifiers of their periodic pair:
// frame 1 on bus channel 0, frame 2 on bus channel 1 in the two-channel layouts.
enum EBusChannels : uint8_t { kOneBusChannel = 1, kTwoBusChannels = 2 };

struct STrafficLayout {
  uint32_t moduleId;
  uint16_t moduleType;  // 3 CAN family, 4 FlexRay
  uint16_t busFormat;
  const char* name;
  uint32_t periodicIdentifier1;
  uint32_t periodicIdentifier2;
  EBusChannels busChannels;
};

// module id, module type, bus format, name, periodic identifiers 1 and 2, bus channels
constexpr STrafficLayout kTrafficLayouts[] = {
    {1000, 3, 258, "CAN", 0x10, 0x11, kOneBusChannel},
    {1010, 3, 259, "CAN FD", 0x10, 0x11, kOneBusChannel},
    {1020, 3, 264, "CAN two-channel", 0x10, 0x11, kTwoBusChannels},
    {1030, 3, 265, "CAN FD two-channel", 0x10, 0x11, kTwoBusChannels},
    {1040, 4, 266, "FlexRay", 12, 13, kOneBusChannel},
};

// The traffic channels run at 1000 per second and fall due at a tenth of it: every 10 ms, in ticks
// of 100 ns.
constexpr double kTrafficRate = 1000.0;
constexpr double kTrafficPeriodSeconds = 10.0 / kTrafficRate;
constexpr double kTickSeconds = 1e-7;
constexpr uint32_t kChannelOfModule = 1;  // a traffic channel's identifier: its module's plus one

// A traffic module with one channel, as a configuration file holds it; every frame kind switched on.
json TrafficModule(const STrafficLayout& layout) {
  json packet = {{"kind", 48},     {"type", 7},     {"id", layout.moduleId + kChannelOfModule}, {"name", layout.name},
                 {"active", true}, {"valid", true}, {"sampleRate", kTrafficRate}, {"parameters", json::object()},
                 {"busFormat", layout.busFormat}};
  const json switches = {{"errorFrames", true},  {"remoteFrames", true},    {"dataFrames", true},
                         {"statusFrames", true}, {"statisticFrames", true}, {"transmitFrames", true}};
  return {{"kind", 33},     {"type", layout.moduleType}, {"id", layout.moduleId}, {"name", std::string(layout.name) + " module"},
          {"active", true}, {"valid", true},             {"sampleRate", 0.0},     {"parameters", switches},
          {"children", json::array({packet})}};
}

std::vector<std::string> BrowserArguments(const std::filesystem::path& profile) {
  std::vector<std::string> arguments = {"--headless", "--disable-gpu", "--disable-background-networking",
                                        "--no-first-run", "--user-data-dir=" + profile.string()};
#ifndef _WIN32
  // Chromium's sandbox refuses to start as root; an unprivileged user keeps it.
  if (::geteuid() == 0) arguments.push_back("--no-sandbox");
#endif
  return arguments;
}

int RunBrowser(const CQorhostRunner& runner, std::vector<std::string> arguments, const std::string& name) {
  CChildProcess browser(VARNEX_CHROMIUM, arguments, runner.Folder() / (name + ".out"), runner.Folder() / (name + ".err"));
  return browser.Wait();
}

// The page's own account of what it drew, from the DOM after its script ran at this window width.
json PageStatus(const CQorhostRunner& runner, const std::string& page, const std::string& windowSize) {
  std::vector<std::string> dump = BrowserArguments(runner.Folder() / "profile");
  dump.insert(dump.end(), {"--window-size=" + windowSize, "--dump-dom", page});
  EXPECT_EQ(RunBrowser(runner, dump, "dump"), 0) << CQorhostRunner::ReadFile(runner.Folder() / "dump.err");
  const std::string dom = CQorhostRunner::ReadFile(runner.Folder() / "dump.out");
  const std::string open = "<pre id=\"report-status\">";
  const std::size_t begin = dom.find(open);
  if (begin == std::string::npos) {
    ADD_FAILURE() << "the page's script did not run";
    return json();
  }
  const std::size_t end = dom.find("</pre>", begin);
  return json::parse(dom.substr(begin + open.size(), end - begin - open.size()));
}

void Screenshot(const CQorhostRunner& runner, const std::string& page, const std::string& name, const std::string& size) {
  std::filesystem::create_directories(VARNEX_ARTIFACTS);
  const std::string shot = std::string(VARNEX_ARTIFACTS) + "/" + name;
  std::filesystem::remove(shot);
  std::vector<std::string> arguments = BrowserArguments(runner.Folder() / "profile");
  arguments.insert(arguments.end(), {"--window-size=" + size, "--hide-scrollbars", "--screenshot=" + shot, page});
  ASSERT_EQ(RunBrowser(runner, arguments, "shot"), 0);
  EXPECT_GT(std::filesystem::file_size(shot), 10000u);
}

enum class ESummaryFit { InPage, ScrollsInItsBox };

// The summary's last column can be seen: inside the page, or inside its box that scrolls sideways
// and itself fits the page.
void ExpectSummaryReachable(const json& status, ESummaryFit fit) {
  SCOPED_TRACE(status.dump());
  ASSERT_TRUE(status.is_object());
  const double right = status["lastColumnRight"];
  const double pageWidth = status["pageWidth"];
  EXPECT_LE(status["boxRight"].get<double>(), pageWidth);
  EXPECT_LE(right, status["boxScrollWidth"].get<double>());
  const bool inPage = status["boxLeft"].get<double>() + right <= pageWidth;
  const bool scrolls = status["boxScrollWidth"].get<double>() > status["boxClientWidth"].get<double>();
  EXPECT_EQ(inPage, fit == ESummaryFit::InPage);
  EXPECT_EQ(scrolls, fit == ESummaryFit::ScrollsInItsBox);
}

std::string Page(const std::string& report) { return "file://" + std::filesystem::absolute(report).string(); }

class ReportBrowserTest : public ::testing::Test {
 protected:
  // The default demo system with a unit on its first sawtooth, and one traffic channel of each layout.
  void SetUp() override {
    config = runner.PathOf("demo.json");
    ASSERT_EQ(runner.Run({"new", config}).exitCode, 0);
    ASSERT_EQ(runner.Run({"detect", config}).exitCode, 0);
    file = json::parse(CQorhostRunner::ReadFile(config));
    json& modules = file["systems"][0]["children"];
    json& sawtooth = modules[0]["children"][0];
    ASSERT_EQ(sawtooth["name"], "Sawtooth-1");
    sawtooth["dataFormat"]["unit"] = "V";
    for (const STrafficLayout& layout : kTrafficLayouts) modules.push_back(TrafficModule(layout));
    std::ofstream(config, std::ios::binary) << file.dump(2);
  }

  CQorhostRunner runner;
  std::string config;
  json file;
};

TEST_F(ReportBrowserTest, EveryChannelsChartsAndEveryTrafficViewRenderWithData) {
  const std::string report = runner.PathOf("report.html");
  const SQorhostRun run =
      runner.Run({"acquire", config, "--seconds", "1", "--report", report, "--write", "13=0A00@0.5"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const json status = PageStatus(runner, Page(report), "1200,900");

  // The eleven default channels draw one chart each, the CAN-family traffic channels their statistic
  // counters; units and steps as configured.
  std::set<uint32_t> charted;
  for (const json& chart : status["charts"]) {
    SCOPED_TRACE(chart.dump());
    EXPECT_GT(chart["points"].get<int>(), 0);
    EXPECT_GE(chart["series"].get<int>(), 1);
    charted.insert(chart["channel"].get<uint32_t>());
    if (chart["title"] == "Sawtooth-1") {
      EXPECT_EQ(chart["unit"], "V");
      EXPECT_EQ(chart["steps"], false);
    }
    if (chart["title"] == "Rectangle-1" || chart["title"] == "Digital input-1") {
      EXPECT_EQ(chart["steps"], true);
    }
  }
  EXPECT_EQ(charted.size(), 11u + 4u);

  for (const STrafficLayout& layout : kTrafficLayouts) {
    SCOPED_TRACE(layout.name);
    const uint32_t channel = layout.moduleId + kChannelOfModule;
    std::vector<json> views;
    for (const json& view : status["traffic"]) {
      if (view["channel"] == channel) views.push_back(view);
    }
    ASSERT_EQ(views.size(), static_cast<std::size_t>(layout.busChannels));
    // Each periodic identifier: on which view, and at the channel's period there.
    std::map<uint32_t, std::size_t> periodicOn;
    for (std::size_t v = 0; v < views.size(); ++v) {
      const json& view = views[v];
      SCOPED_TRACE(view.dump().substr(0, 2000));
      EXPECT_GT(view["busLoad"]["bins"].get<int>(), 0);
      EXPECT_LE(view["busLoad"]["bins"].get<int>(), 300);
      EXPECT_GT(view["busLoad"]["frames"].get<int>(), 0);
      EXPECT_GT(view["identifiers"]["points"].get<int>(), 0);
      EXPECT_EQ(view["tableRows"].get<std::size_t>(), view["table"].size());
      // A rare kind is drawn whole: one point per frame that its table rows count.
      for (const json& kind : view["identifiers"]["kinds"]) {
        if (kind["rare"] != true) continue;
        int frames = 0;
        for (const json& row : view["table"]) {
          if (row["kind"] == kind["kind"]) frames += row["frames"].get<int>();
        }
        EXPECT_EQ(kind["points"].get<int>(), frames) << kind["kind"];
      }
      for (const json& row : view["table"]) {
        const uint32_t id = row["id"];
        if (row["kind"] != "data" || row["extended"] == true) continue;
        if (id != layout.periodicIdentifier1 && id != layout.periodicIdentifier2) continue;
        EXPECT_NEAR(row["period"].get<double>(), kTrafficPeriodSeconds, kTickSeconds) << id;
        EXPECT_GT(row["frames"].get<int>(), 90) << id;
        periodicOn[id] = v;
      }
    }
    ASSERT_EQ(periodicOn.count(layout.periodicIdentifier1), 1u);
    ASSERT_EQ(periodicOn.count(layout.periodicIdentifier2), 1u);
    if (layout.busChannels == kTwoBusChannels) {
      EXPECT_EQ(periodicOn[layout.periodicIdentifier1], 0u);
      EXPECT_EQ(periodicOn[layout.periodicIdentifier2], 1u);
    }
  }

  // Zoomed to 100 ms through the page's address: the bus load is binned anew from the recorded 1 ms
  // bins, not from the overview's wider ones.
  const json zoomed = PageStatus(runner, Page(report) + "#t=0.2,0.3", "1200,900");
  for (const json& view : zoomed["traffic"]) {
    SCOPED_TRACE(view["busLoad"].dump());
    const json& load = view["busLoad"];
    EXPECT_EQ(load["binSeconds"], load["finestBinSeconds"]);
    EXPECT_NEAR(load["bins"].get<double>(), 0.1 / load["finestBinSeconds"].get<double>(), 1.0);
    // Ten periods, one frame of the periodic pair each on this view at the least.
    EXPECT_GE(load["framesShown"].get<int>(), 10);
    EXPECT_LT(load["framesShown"].get<int>(), load["frames"].get<int>());
  }

  // The summary wraps its long columns to fit a window of 1200 pixels; in a narrow window it scrolls
  // in its own box, its last column still reachable.
  ExpectSummaryReachable(status["summary"], ESummaryFit::InPage);
  ExpectSummaryReachable(PageStatus(runner, Page(report), "600,900")["summary"], ESummaryFit::ScrollsInItsBox);

  Screenshot(runner, Page(report), "report.png", "1200,3000");
}

// The traffic channels alone, for a picture of their views.
TEST_F(ReportBrowserTest, TrafficViewsAlone) {
  json& modules = file["systems"][0]["children"];
  for (json& module : modules) {
    if (module["type"] != 3 && module["type"] != 4) module["active"] = false;
  }
  std::ofstream(config, std::ios::binary) << file.dump(2);
  const std::string report = runner.PathOf("traffic.html");
  const SQorhostRun run = runner.Run({"acquire", config, "--seconds", "2", "--report", report});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const json status = PageStatus(runner, Page(report), "1200,900");
  EXPECT_TRUE(status["charts"].size() == 4u) << status["charts"].dump();  // the statistic counters
  EXPECT_EQ(status["traffic"].size(), 7u);
  Screenshot(runner, Page(report), "traffic.png", "1200,1900");

  // Sorting the first identifier table: a copy of the page with a script of the test at its end
  // clicks "Frames" twice and then "Identifier", and writes the column read after each click.
  std::string page = CQorhostRunner::ReadFile(report);
  const std::string click = R"HTML(<pre id="sort-check"></pre><script>
const table = document.querySelector("table.identifiers");
const heads = Array.from(table.tHead.rows[0].cells);
const column = (title) => heads.findIndex(cell => cell.textContent === title);
const read = (title) => Array.from(table.tBodies[0].rows).map(row => row.cells[column(title)].textContent);
const clicks = [];
for (const title of ["Frames", "Frames", "Identifier"]) {
  heads[column(title)].click();
  clicks.push(read(title));
}
document.getElementById("sort-check").textContent = JSON.stringify(clicks);
</script></body>)HTML";
  const std::size_t body = page.rfind("</body>");
  ASSERT_NE(body, std::string::npos);
  page.replace(body, std::string("</body>").size(), click);
  const std::string sorted = runner.PathOf("sorted.html");
  std::ofstream(sorted, std::ios::binary) << page;
  std::vector<std::string> dump = BrowserArguments(runner.Folder() / "profile");
  dump.insert(dump.end(), {"--dump-dom", Page(sorted)});
  ASSERT_EQ(RunBrowser(runner, dump, "sorted"), 0);
  const std::string dom = CQorhostRunner::ReadFile(runner.Folder() / "sorted.out");
  const std::string open = "<pre id=\"sort-check\">";
  const std::size_t begin = dom.find(open);
  ASSERT_NE(begin, std::string::npos);
  const json clicks = json::parse(dom.substr(begin + open.size(), dom.find("</pre>", begin) - begin - open.size()));
  ASSERT_EQ(clicks.size(), 3u);
  std::vector<long> up, down;
  for (const json& text : clicks[0]) up.push_back(std::stol(text.get<std::string>()));
  for (const json& text : clicks[1]) down.push_back(std::stol(text.get<std::string>()));
  ASSERT_GE(up.size(), 3u);
  EXPECT_TRUE(std::is_sorted(up.begin(), up.end())) << clicks[0].dump();
  EXPECT_TRUE(std::is_sorted(down.rbegin(), down.rend())) << clicks[1].dump();
  // Identifiers: the standard ones first, each group in ascending order of its hex value.
  std::vector<std::string> ids = clicks[2].get<std::vector<std::string>>();
  const auto extended = std::find_if(ids.begin(), ids.end(), [](const std::string& id) { return id.size() > 5; });
  EXPECT_TRUE(std::is_sorted(ids.begin(), extended)) << clicks[2].dump();
  EXPECT_TRUE(std::is_sorted(extended, ids.end())) << clicks[2].dump();
}

}  // namespace
