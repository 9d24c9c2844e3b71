// The report in a real browser: qorhost acquires the default demo system plus a CAN and a FlexRay
// traffic channel and writes the report; headless Chromium opens it, and every channel's charts must
// have rendered with data. The page's script writes what it drew into #report-status. A screenshot is
// kept in the build tree (artifacts/report.png).
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <fstream>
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

// A traffic module with one channel of 100 periods per second, as a configuration file holds it;
// every frame kind switched on.
json TrafficModule(uint32_t moduleId, uint16_t moduleType, uint16_t busFormat, const std::string& name) {
  json packet = {{"kind", 48},     {"type", 7},     {"id", moduleId + 1},   {"name", name},
                 {"active", true}, {"valid", true}, {"sampleRate", 1000.0}, {"parameters", json::object()},
                 {"busFormat", busFormat}};
  const json switches = {{"errorFrames", true},  {"remoteFrames", true},    {"dataFrames", true},
                         {"statusFrames", true}, {"statisticFrames", true}, {"transmitFrames", true}};
  return {{"kind", 33},     {"type", moduleType}, {"id", moduleId},    {"name", name + " module"},
          {"active", true}, {"valid", true},      {"sampleRate", 0.0}, {"parameters", switches},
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

TEST(ReportBrowserTest, EveryChannelsChartRendersWithData) {
  CQorhostRunner runner;
  const std::string config = runner.PathOf("demo.json");
  ASSERT_EQ(runner.Run({"new", config}).exitCode, 0);
  ASSERT_EQ(runner.Run({"detect", config}).exitCode, 0);
  json file = json::parse(CQorhostRunner::ReadFile(config));
  file["systems"][0]["children"].push_back(TrafficModule(1000, 3, 264, "CAN two-channel"));
  file["systems"][0]["children"].push_back(TrafficModule(1010, 4, 266, "FlexRay"));
  std::ofstream(config, std::ios::binary) << file.dump(2);

  const std::string report = runner.PathOf("report.html");
  const SQorhostRun run =
      runner.Run({"acquire", config, "--seconds", "1", "--report", report, "--write", "13=0A00@0.5"});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const auto profile = runner.Folder() / "profile";
  const std::string page = "file://" + std::filesystem::absolute(report).string();
  std::vector<std::string> dump = BrowserArguments(profile);
  dump.insert(dump.end(), {"--dump-dom", page});
  ASSERT_EQ(RunBrowser(runner, dump, "dump"), 0) << CQorhostRunner::ReadFile(runner.Folder() / "dump.err");

  const std::string dom = CQorhostRunner::ReadFile(runner.Folder() / "dump.out");
  const std::string open = "<pre id=\"report-status\">";
  const std::size_t begin = dom.find(open);
  ASSERT_NE(begin, std::string::npos) << "the page's script did not run";
  const std::size_t end = dom.find("</pre>", begin);
  const json status = json::parse(dom.substr(begin + open.size(), end - begin - open.size()));

  // The eleven default channels and the two traffic channels; traffic channels draw two charts each
  // (records per period by kind, statistic counters).
  std::set<uint32_t> channels;
  std::size_t trafficCharts = 0;
  for (const json& chart : status["charts"]) {
    SCOPED_TRACE(chart.dump());
    EXPECT_GT(chart["points"].get<int>(), 0);
    EXPECT_GE(chart["series"].get<int>(), 1);
    channels.insert(chart["channel"].get<uint32_t>());
    if (chart["channel"] == 1001 || chart["channel"] == 1011) ++trafficCharts;
  }
  EXPECT_EQ(channels.size(), 13u);
  EXPECT_GE(trafficCharts, 3u);  // a FlexRay channel has no statistic records

  std::filesystem::create_directories(VARNEX_ARTIFACTS);
  const std::string shot = std::string(VARNEX_ARTIFACTS) + "/report.png";
  std::filesystem::remove(shot);
  std::vector<std::string> screenshot = BrowserArguments(profile);
  screenshot.insert(screenshot.end(), {"--window-size=1200,4200", "--hide-scrollbars", "--screenshot=" + shot, page});
  ASSERT_EQ(RunBrowser(runner, screenshot, "shot"), 0);
  EXPECT_GT(std::filesystem::file_size(shot), 10000u);
}

}  // namespace
