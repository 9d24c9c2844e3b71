// The real qorhost with the real plug-in, as a user runs them: every command, every output file,
// and the failures that must end with a message and leave no file behind. The acquisitions run in
// real time; only what happened is checked, never how long it took.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "QorhostRunner.h"

namespace {

using json = nlohmann::json;

// Ticks are 100 ns units, in the CSV and in the time stamps of the pcapng file alike.
constexpr int64_t kTicksPerSecond = 10000000;
const char* const kDriverId = "44454D4F-0001-151A-4445-4D4F2D514F52";

// Lets the patterns below match a plain newline, whether qorhost ends its lines with \n or with
// \r\n.
std::string WithoutCarriageReturns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// getline gives no field after a separator at the very end: "a,b," yields two. A CSV row with an
// empty value therefore has four fields, which ParseCsv reports. Quotes have no meaning here, so a
// name with a comma would count as two fields.
std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::istringstream stream(line);
  for (std::string field; std::getline(stream, field, separator);) fields.push_back(field);
  return fields;
}

// Two digits make one byte: "0110" gives 01 and 10. The bound i + 1 leaves out a single digit at
// the end, and std::stoi throws on a pair that starts with no hex digit.
std::vector<uint8_t> HexBytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Every channel of the configuration by name, from qorhost show --json.
std::map<std::string, json> ChannelsByName(const json& shown) {
  std::map<std::string, json> channels;
  // A stack of nodes still to visit takes the place of recursion. The pointers lead into shown,
  // which stays unchanged meanwhile; the map gets copies and can outlive it. Of two channels with
  // the same name, the one visited last stays.
  std::vector<const json*> pending;
  for (const json& system : shown.at("systems")) pending.push_back(&system);
  while (!pending.empty()) {
    const json& node = *pending.back();
    pending.pop_back();
    if (node.at("kind") == "channel") channels[node.at("name").get<std::string>()] = node;
    if (node.contains("children")) {
      for (const json& child : node.at("children")) pending.push_back(&child);
    }
  }
  return channels;
}

// A second system of the demo driver with CAN-family and FlexRay traffic, every frame kind switched on.
json TrafficSystem() {
  // The tests go by these identifiers: 900 and above is traffic, 910 and above FlexRay. A new CAN
  // channel needs a number from 906 to 909, and the pcapng test expects the interfaces in the
  // order of the numbers.
  const auto channel = [](int id, const char* name, int busFormat) {
    return json{{"kind", 48}, {"type", 7}, {"id", id}, {"name", name}, {"active", true}, {"sampleRate", 1000.0},
                {"busFormat", busFormat}};
  };
  // dataFrames is not among the parameters because the plug-in has it on by default.
  json can = {{"kind", 33}, {"type", 3}, {"id", 901}, {"name", "CAN"}, {"active", true},
              {"parameters",
               {{"errorFrames", true}, {"remoteFrames", true}, {"statisticFrames", true}, {"transmitFrames", true}}},
              {"children",
               {channel(902, "CAN-1", 258), channel(903, "CAN FD-1", 259), channel(904, "CAN dual-1", 264),
                channel(905, "CAN FD dual-1", 265)}}};
  json flexRay = {{"kind", 33}, {"type", 4}, {"id", 910}, {"name", "FlexRay"}, {"active", true},
                  {"children", {channel(911, "FlexRay dual-1", 266), channel(912, "FlexRay-1", 0)}}};
  return {{"driver", kDriverId}, {"kind", 16}, {"type", 1}, {"id", 900}, {"name", "Traffic system"},
          {"active", true}, {"children", {can, flexRay}}};
}

// seconds and value stay text, so that tests compare the exact digits written. A value is a number
// for the detected channels and the record's bytes in hex for the traffic channels.
struct SCsvRow {
  std::string seconds;
  int64_t ticks = 0;
  uint32_t channel = 0;
  std::string name;
  std::string value;
};

// The header goes out through the parameter and is empty for an empty file. The rows keep the
// order of the file, which the tests rely on as each channel's order in time.
std::vector<SCsvRow> ParseCsv(const std::string& text, std::string& header) {
  std::vector<SCsvRow> rows;
  const std::vector<std::string> lines = CQorhostRunner::LinesOf(text);
  header = lines.empty() ? "" : lines.front();
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> fields = Split(lines[i], ',');
    if (fields.size() != 5) ADD_FAILURE() << "CSV line " << i + 1 << ": " << lines[i];
    // ADD_FAILURE records the failure but does not leave the loop. Without this line a short row
    // would be read past its last field.
    if (fields.size() != 5) continue;
    rows.push_back({fields[0], std::stoll(fields[1]), static_cast<uint32_t>(std::stoul(fields[2])), fields[3], fields[4]});
  }
  return rows;
}

// Whole-number arithmetic keeps all seven decimals exact: 12345678 ticks give 1.2345678 and 100000
// give 0.0100000. The ticks must not be negative, or the remainder would print a sign of its own.
std::string SecondsText(int64_t ticks) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%07lld", static_cast<long long>(ticks / kTicksPerSecond),
                static_cast<long long>(ticks % kTicksPerSecond));
  return text;
}

// ---------------------------------------------------------------------------------------------------
// Commands that need no acquisition.

TEST(QorhostCommandTest, NewWritesAnEmptyConfigurationAndNeverOverwritesOne) {
  CQorhostRunner runner;
  const SQorhostRun created = runner.Run({"new", runner.PathOf("config.json")});
  ASSERT_EQ(created.exitCode, 0) << created.err;
  const json written = json::parse(CQorhostRunner::ReadFile(runner.Folder() / "config.json"));
  EXPECT_EQ(written.at("format"), "RtQorConfiguration");
  EXPECT_TRUE(written.at("systems").empty());

  // The text is no configuration, so new has to refuse because the file exists and not because of
  // what it holds.
  std::ofstream(runner.Folder() / "config.json", std::ios::trunc) << "mine";
  const SQorhostRun again = runner.Run({"new", runner.PathOf("config.json")});
  EXPECT_NE(again.exitCode, 0);
  EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
  EXPECT_EQ(CQorhostRunner::ReadFile(runner.Folder() / "config.json"), "mine");
}

TEST(QorhostCommandTest, HelpListsTheCommandsAndEachCommandsOptions) {
  CQorhostRunner runner;
  const SQorhostRun overview = runner.Run({"--help"});
  EXPECT_EQ(overview.exitCode, 0);
  for (const char* command : {"new", "detect", "init", "reset", "sync", "show", "acquire"}) {
    // The spaces around the name pick the command's row in the list, not a mention in running
    // text.
    EXPECT_NE(overview.out.find(std::string("  ") + command + " "), std::string::npos) << command;
  }
  const SQorhostRun acquire = runner.Run({"acquire", "--help"});
  EXPECT_EQ(acquire.exitCode, 0);
  for (const char* option :
       {"--seconds", "--csv", "--candump", "--candump-names", "--pcap", "--write", "--module", "--trace"}) {
    EXPECT_NE(acquire.out.find(option), std::string::npos) << option;
  }
}

struct SHardwareStepCase {
  const char* command;
  const char* firstText;
};

// GoogleTest finds this function through the namespace of its argument and prints the command in
// place of the structure's bytes.
void PrintTo(const SHardwareStepCase& step, std::ostream* out) { *out << step.command; }

class QorhostHardwareStepTest : public testing::TestWithParam<SHardwareStepCase> {};

// The configuration comes from qorhost new and holds no system, so each step has to succeed with
// nothing to work on. Exactly three lines are expected: the step's own text, the initialization
// that follows it, and the result.
TEST_P(QorhostHardwareStepTest, ShowsEveryProgressTextAndSucceeds) {
  CQorhostRunner runner;
  ASSERT_EQ(runner.Run({"new", runner.PathOf("config.json")}).exitCode, 0);
  const SQorhostRun run = runner.Run({GetParam().command, runner.PathOf("config.json")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = CQorhostRunner::LinesOf(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_NE(lines[0].find(GetParam().firstText), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("Initialization of the demo systems with the configuration data"), std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find("done"), std::string::npos) << lines[2];
}

// The function at the end makes the command the suffix of the test's name, which may hold only
// letters, digits and underscores and must not occur twice.
INSTANTIATE_TEST_SUITE_P(
    Steps, QorhostHardwareStepTest,
    testing::Values(SHardwareStepCase{"init", "InitHardware: Initialization of the demo systems with the configuration"},
                    SHardwareStepCase{"reset", "ResetHardware: Initialization of the demo systems from the configuration"},
                    SHardwareStepCase{"sync", "SyncHardware: Synchronization of the demo systems with the configuration"}),
    [](const testing::TestParamInfo<SHardwareStepCase>& info) { return std::string(info.param.command); });

// ---------------------------------------------------------------------------------------------------
// Failures: a message that names what went wrong, a non-zero exit code, and no file written. An
// output file that existed before keeps its content.

struct SFailureCase {
  // Becomes the suffix of the test's name, so it has no spaces and occurs once.
  const char* name;
  const char* configuration;  // written as config.json; null: no file
  // Added after the arguments that all cases share.
  std::vector<std::string> arguments;
  int exitCode;
  const char* message;
};

void PrintTo(const SFailureCase& failure, std::ostream* out) { *out << failure.name; }

// Enough for the cases with a malformed --write value: they expect the message about the value, so
// its form is checked before the absence of a demo system is reported. The case with an unknown
// identifier needs the configuration below, which gets past that check.
const char* const kEmptyConfiguration = R"({"format": "RtQorConfiguration", "version": 1, "systems": []})";
// A demo system without modules: a run of no channel.
const char* const kSystemWithoutChannels = R"({"format": "RtQorConfiguration", "version": 1, "systems": [
  {"driver": "44454D4F-0001-151A-4445-4D4F2D514F52", "kind": 16, "type": 1, "id": 1, "name": "Demo system",
   "active": true, "children": []}]})";

class QorhostFailureTest : public testing::TestWithParam<SFailureCase> {};

TEST_P(QorhostFailureTest, EndsWithAClearMessageAndLeavesNoFile) {
  const SFailureCase& failure = GetParam();
  CQorhostRunner runner;
  if (failure.configuration != nullptr) std::ofstream(runner.Folder() / "config.json") << failure.configuration;
  // Only the CSV exists before the run. One run thus checks both rules: an earlier output keeps
  // its content, and outputs that did not exist, the log and the pcapng file, do not appear.
  std::ofstream(runner.Folder() / "out.csv", std::ios::binary) << "earlier\n";
  std::vector<std::string> arguments = {"acquire", runner.PathOf("config.json"), "--seconds", "1",
                                        "--csv", runner.PathOf("out.csv"), "--candump", runner.PathOf("out.log"),
                                        "--pcap", runner.PathOf("out.pcapng")};
  // The shared part is a complete acquire command with every output named, so a case changes only
  // the configuration or what it adds here.
  arguments.insert(arguments.end(), failure.arguments.begin(), failure.arguments.end());

  const SQorhostRun run = runner.Run(arguments);

  EXPECT_EQ(run.exitCode, failure.exitCode) << run.err;
  EXPECT_NE(run.err.find(failure.message), std::string::npos) << run.err;
  EXPECT_EQ(run.err.rfind("qorhost", 0), 0u) << run.err;
  std::vector<std::string> files = runner.Files();
  std::sort(files.begin(), files.end());
  std::vector<std::string> expected = {"out.csv"};
  // config.json goes in front because the list is compared with a sorted one.
  if (failure.configuration != nullptr) expected.insert(expected.begin(), "config.json");
  EXPECT_EQ(files, expected);
  EXPECT_EQ(CQorhostRunner::ReadFile(runner.Folder() / "out.csv"), "earlier\n");
}

// Exit code 1 goes with a configuration or module that cannot be read or loaded, 2 with a request
// that cannot be met. "/systems/0/sampleRate" is the path to the wrong field in the JSON. The
// value that is too long has 18 digits, nine bytes, just one over the limit.
INSTANTIATE_TEST_SUITE_P(
    Acquire, QorhostFailureTest,
    testing::Values(
        SFailureCase{"MalformedConfiguration", "{\"format\": \"RtQorConfiguration\", \"version\": 1, \"systems\": [", {}, 1,
                     "not JSON"},
        SFailureCase{"WrongFieldInConfiguration",
                     R"({"format": "RtQorConfiguration", "version": 1, "systems": [{"driver": "44454D4F-0001-151A-4445-4D4F2D514F52", "kind": 16, "type": 1, "id": 1, "sampleRate": -1}]})",
                     {}, 1, "/systems/0/sampleRate"},
        SFailureCase{"MissingConfiguration", nullptr, {}, 1, "qorhost new"},
        SFailureCase{"NoDemoSystem", kEmptyConfiguration, {}, 2,
                     "holds no demo system to acquire from (qorhost detect "},
        SFailureCase{"MissingModule", kSystemWithoutChannels, {"--module", "no-such-folder/VarnexDemo.Acquisition"}, 1,
                     "loading the module failed: no-such-folder/VarnexDemo.Acquisition"},
        SFailureCase{"UnknownWriteIdentifier", kSystemWithoutChannels, {"--write", "999=01"}, 2,
                     "no channel with the identifier 999"},
        SFailureCase{"WriteValueNotHex", kEmptyConfiguration, {"--write", "13=12G4"}, 2, "'12G4' is not hex"},
        SFailureCase{"WriteValueOddDigits", kEmptyConfiguration, {"--write", "13=123"}, 2, "odd number of hex digits"},
        SFailureCase{"WriteValueTooLong", kEmptyConfiguration, {"--write", "13=000102030405060708"}, 2,
                     "more than 8 bytes"}),
    [](const testing::TestParamInfo<SFailureCase>& info) { return std::string(info.param.name); });

TEST(QorhostCommandTest, DetectWithoutAConfigurationSaysToCreateOneFirst) {
  CQorhostRunner runner;
  const SQorhostRun run = runner.Run({"detect", runner.PathOf("config.json")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("qorhost new"), std::string::npos) << run.err;
  // detect does not create the missing configuration itself.
  EXPECT_TRUE(runner.Files().empty());
}

// ---------------------------------------------------------------------------------------------------
// One detection and one acquisition with every output file, shared by the tests that look at them.

struct SAcquisitionRun {
  // Kept as long as the results, because the tests still ask it for paths and for the files in its
  // folder.
  std::unique_ptr<CQorhostRunner> runner;
  SQorhostRun detect;
  SQorhostRun table;
  // Taken before the traffic system joins the configuration, so shown and channels hold the
  // detected system only.
  json shown;
  SQorhostRun acquire;
  std::map<std::string, json> channels;
  std::string csvHeader;
  std::vector<SCsvRow> csv;
  std::string candump;
  std::string pcapng;
  std::string report;
  SQorhostRun reportFromCsv;
  std::string reportFromCsvPage;
  // The test's own wall clock around the acquisition, in 100 ns units since 1970.
  int64_t wallClockBefore = 0;
  int64_t wallClockAfter = 0;
  // Stays false when a step of the setup fails; SetUp then fails each test with the output of
  // detect and acquire.
  bool ready = false;
};

// In the unit of the pcapng time stamps, so the two compare directly. Divided by ten it gives the
// microseconds of the candump log.
int64_t WallClockNow() {
  return std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, kTicksPerSecond>>>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class QorhostAcquisitionTest : public testing::Test {
 protected:
  // Runs once for the whole suite, because an acquisition takes real time. The order matters:
  // detect fills the new configuration, show reads it, the traffic system is added, acquire runs
  // on the result, and report then works from the CSV. An early return leaves ready false.
  static void SetUpTestSuite() {
    s_run.reset(new SAcquisitionRun);
    SAcquisitionRun& run = *s_run;
    run.runner.reset(new CQorhostRunner);
    const CQorhostRunner& runner = *run.runner;
    const std::string config = runner.PathOf("config.json");
    if (runner.Run({"new", config}).exitCode != 0) return;
    run.detect = runner.Run({"detect", "--trace", config});
    run.table = runner.Run({"show", config});
    const SQorhostRun shownJson = runner.Run({"show", "--json", config});
    if (run.detect.exitCode != 0 || shownJson.exitCode != 0) return;
    run.shown = json::parse(shownJson.out);
    run.channels = ChannelsByName(run.shown);

    // Detection brings no traffic channels, so their system is added to the file by hand. The
    // rewritten file is closed at the end of the statement, before acquire reads it.
    json file = json::parse(CQorhostRunner::ReadFile(runner.Folder() / "config.json"));
    file["systems"].push_back(TrafficSystem());
    std::ofstream(runner.Folder() / "config.json", std::ios::trunc) << file.dump(2);

    // Detection assigns the identifiers, so the --write arguments use what show reported.
    const std::string analogOut = std::to_string(run.channels["Analog output-1"].at("id").get<int>());
    const std::string digitalOut = std::to_string(run.channels["Digital output-1"].at("id").get<int>());
    run.wallClockBefore = WallClockNow();
    // 3412 are the bytes 0x34 and 0x12, lowest first: the value 0x1234, which the CSV shows as
    // 4660. It is due 0.4 s into the run, so earlier samples still show the old value. The digital
    // write names no time.
    run.acquire = runner.Run({"acquire", config, "--seconds", "1", "--csv", runner.PathOf("out.csv"), "--candump",
                              runner.PathOf("out.log"), "--pcap", runner.PathOf("out.pcapng"), "--report",
                              runner.PathOf("out.html"), "--write", analogOut + "=3412@0.4", "--write",
                              digitalOut + "=01"});
    run.wallClockAfter = WallClockNow();
    run.csv = ParseCsv(CQorhostRunner::ReadFile(runner.Folder() / "out.csv"), run.csvHeader);
    run.candump = CQorhostRunner::ReadFile(runner.Folder() / "out.log");
    run.pcapng = CQorhostRunner::ReadFile(runner.Folder() / "out.pcapng");
    run.report = CQorhostRunner::ReadFile(runner.Folder() / "out.html");
    // A second report, made from the CSV and the configuration, for comparison with the one
    // acquire wrote during the run.
    run.reportFromCsv = runner.Run({"report", runner.PathOf("out.csv"), "--config", config, "--out", runner.PathOf("csv.html")});
    run.reportFromCsvPage = CQorhostRunner::ReadFile(runner.Folder() / "csv.html");
    run.ready = run.acquire.exitCode == 0;
  }
  static void TearDownTestSuite() { s_run.reset(); }

  void SetUp() override {
    // A fatal failure in SetUp keeps GoogleTest from running the test's body, so the tests use the
    // results without checking them again.
    ASSERT_TRUE(s_run->ready) << "detect: " << s_run->detect.err << "\nacquire: " << s_run->acquire.out
                              << s_run->acquire.err;
  }

  // For detected channels only. The traffic channels are not in the map, and at would throw.
  static uint32_t IdOf(const std::string& name) { return s_run->channels.at(name).at("id").get<uint32_t>(); }
  // The earliest tick of all rows, from which the time_s column counts. Without rows it stays
  // INT64_MAX.
  static int64_t Start() {
    int64_t start = INT64_MAX;
    for (const SCsvRow& row : s_run->csv) start = std::min(start, row.ticks);
    return start;
  }
  static std::vector<SCsvRow> RowsOf(uint32_t channel) {
    std::vector<SCsvRow> rows;
    for (const SCsvRow& row : s_run->csv) {
      if (row.channel == channel) rows.push_back(row);
    }
    return rows;
  }
  // The traffic channels' records as the CSV holds them, by channel identifier.
  static std::map<uint32_t, std::vector<SCsvRow>> TrafficRows() {
    std::map<uint32_t, std::vector<SCsvRow>> rows;
    for (const SCsvRow& row : s_run->csv) {
      // Relies on detection giving identifiers below 900, the number of the traffic system.
      if (row.channel >= 900) rows[row.channel].push_back(row);
    }
    return rows;
  }

  // Static because GoogleTest makes a new fixture object for each test, while the run has to last
  // for all of them.
  static std::unique_ptr<SAcquisitionRun> s_run;
};

std::unique_ptr<SAcquisitionRun> QorhostAcquisitionTest::s_run;

TEST_F(QorhostAcquisitionTest, DetectAddsTheDemoSystemThatShowLists) {
  EXPECT_NE(s_run->detect.out.find("Searching for available demo systems"), std::string::npos) << s_run->detect.out;
  // --trace: the line the plug-in traces when it starts.
  EXPECT_NE(s_run->detect.err.find("trace: VarnexDemo: Diagnostics-Version: "), std::string::npos) << s_run->detect.err;
  const json& systems = s_run->shown.at("systems");
  ASSERT_EQ(systems.size(), 1u);
  EXPECT_EQ(systems[0].at("name"), "Demo system");
  ASSERT_EQ(systems[0].at("children").size(), 2u);
  EXPECT_EQ(systems[0].at("children")[0].at("name"), "Periodic signals");
  // Nine here and two in the second module make the eleven detected channels, which is the least
  // number of summary rows the report test accepts.
  EXPECT_EQ(systems[0].at("children")[0].at("children").size(), 9u);
  EXPECT_EQ(systems[0].at("children")[1].at("children").size(), 2u);
  const json& sawtooth = s_run->channels.at("Sawtooth-1");
  EXPECT_EQ(sawtooth.at("sampleRate"), 100.0);
  EXPECT_EQ(sawtooth.at("dataFormat").at("dataTypeName"), "double");
  EXPECT_EQ(sawtooth.at("parameters"), (json{{"startValue", 0.0}, {"increment", 0.01}, {"endValue", 5.0}}));
  EXPECT_EQ(s_run->channels.at("Digital input-2").at("parameters"), (json{{"tickCountLow", 4}, {"tickCountHigh", 36}}));
  EXPECT_EQ(s_run->channels.at("Analog output-1").at("direction"), "output");
  for (const auto& named : s_run->channels) {
    EXPECT_NE(s_run->table.out.find(named.first), std::string::npos) << named.first << " missing in\n" << s_run->table.out;
  }
}

TEST_F(QorhostAcquisitionTest, CsvTimeStampsOfEachChannelAreConsecutivePeriodsFromTheStart) {
  EXPECT_EQ(s_run->csvHeader, "time_s,ticks,channel,name,value");
  const int64_t start = Start();
  for (const auto& named : s_run->channels) {
    const std::vector<SCsvRow> rows = RowsOf(named.second.at("id").get<uint32_t>());
    ASSERT_FALSE(rows.empty()) << named.first;
    // Ticks per sample, cut to a whole number: 100 samples per second give 100000 ticks.
    const int64_t period = static_cast<int64_t>(static_cast<double>(kTicksPerSecond) / named.second.at("sampleRate").get<double>());
    for (std::size_t k = 0; k < rows.size(); ++k) {
      // Each time is worked out from the start and not from the row before, so one lost or doubled
      // sample shows at once. ASSERT stops there, since every later row of the channel would fail
      // too.
      ASSERT_EQ(rows[k].ticks, start + static_cast<int64_t>(k) * period) << named.first << " sample " << k;
      ASSERT_EQ(rows[k].seconds, SecondsText(rows[k].ticks - start)) << named.first << " sample " << k;
      ASSERT_EQ(rows[k].name, named.first);
    }
  }
}

TEST_F(QorhostAcquisitionTest, WrittenValuesComeBackFromTheNextSampleOn) {
  // "Write channel 13 = 3412 at 0.401 s (host tick 123): 0x00000000 (S_OK)"
  const std::regex written(R"(Write channel (\d+) = ([0-9A-F]+) at [0-9.]+ s \(host tick (\d+)\): 0x00000000)");
  std::map<uint32_t, int64_t> writtenAt;
  const std::string out = WithoutCarriageReturns(s_run->acquire.out);
  // Group 1 is the channel and group 3 the host tick, which counts on the same scale as the CSV's
  // ticks column.
  for (std::sregex_iterator it(out.begin(), out.end(), written), end; it != end; ++it) {
    writtenAt[static_cast<uint32_t>(std::stoul((*it)[1]))] = std::stoll((*it)[3]);
  }
  const struct {
    const char* channel;
    const char* value;
  } expectations[] = {{"Analog output-1", "4660"}, {"Digital output-1", "1"}};
  for (const auto& expected : expectations) {
    const uint32_t id = IdOf(expected.channel);
    // The pattern takes only writes that returned 0x00000000, so a failed write shows up here as a
    // missing entry.
    ASSERT_EQ(writtenAt.count(id), 1u) << out;
    const std::vector<SCsvRow> rows = RowsOf(id);
    // A sample due before the write may be made after it and carry the new value already. Up to
    // the write's tick both values are therefore accepted, but once the new one has come, the old
    // one may not return.
    bool written = false;
    std::size_t after = 0;
    for (const SCsvRow& row : rows) {
      // Once the value has come, every later sample carries it; every sample due after the write does.
      if (row.value == expected.value) written = true;
      if (written || row.ticks > writtenAt[id]) {
        EXPECT_EQ(row.value, expected.value) << expected.channel << " at " << row.seconds;
      } else {
        EXPECT_EQ(row.value, "0") << expected.channel << " at " << row.seconds;
      }
      if (row.ticks > writtenAt[id]) ++after;
    }
    // Without a sample after the write the loop would have proved nothing about the value coming
    // back.
    EXPECT_GT(after, 0u) << expected.channel << ": no sample after the write";
  }
  // The write at 0.4 s comes after the samples at the start.
  EXPECT_EQ(RowsOf(IdOf("Analog output-1")).front().value, "0");
}

TEST_F(QorhostAcquisitionTest, CandumpLogParsesBackWithEveryCanFrameOfTheCsv) {
  // (SSSSSSSSSS.uuuuuu) canN ID#DATA | ID#R<dlc> | ID##<flags>DATA; an interface per bus channel of
  // each CAN-family channel: CAN-1 can0, CAN FD-1 can1, CAN dual-1 can2 and can3, CAN FD dual-1 can4 and can5.
  const std::regex line(R"(\((\d{10})\.(\d{6})\) can([0-5]) ([0-9A-F]{3}|[0-9A-F]{8})(#R[0-8]|##[0-9A-F]((?:[0-9A-F]{2})*)|#((?:[0-9A-F]{2})*)))");
  const std::vector<std::string> lines = CQorhostRunner::LinesOf(s_run->candump);
  std::size_t expected = 0;
  bool anyError = false;
  for (const auto& channel : TrafficRows()) {
    if (channel.first >= 910) continue;  // FlexRay
    for (const SCsvRow& row : channel.second) {
      // The low six bits of the first byte give the kind of the record. Only the kinds 1, 2, 4 and
      // 8 make a line in the log, 4 being an error frame, so the CSV tells how many lines to
      // expect.
      const uint8_t kind = HexBytes(row.value).at(0) & 0x3F;
      if (kind == 0x01 || kind == 0x02 || kind == 0x04 || kind == 0x08) ++expected;
      anyError = anyError || kind == 0x04;
    }
  }
  EXPECT_EQ(lines.size(), expected);
  ASSERT_FALSE(lines.empty());
  // Wall-clock times: the first frame comes at the start, which lies within the run.
  const int64_t startMicros = std::stoll(lines.front().substr(1, 10)) * 1000000 + std::stoll(lines.front().substr(12, 6));
  // Ten ticks of 100 ns make a microsecond. Both limits are cut to whole microseconds, as the
  // log's time is, so equal values have to pass.
  EXPECT_GE(startMicros, s_run->wallClockBefore / 10);
  EXPECT_LE(startMicros, s_run->wallClockAfter / 10);
  // The bracket, ten digits, the point, six digits and the closing bracket make 19 characters. The
  // searches at the end use them to require that the channels' first frames all carry the time of
  // the first line.
  const std::string startText = lines.front().substr(0, 19);
  std::size_t periodic = 0;
  for (const std::string& text : lines) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(text, parts, line)) << text;
    EXPECT_GE(std::stoll(parts[1]) * 1000000 + std::stoll(parts[2]), startMicros) << text;
    const std::string frame = parts[5];
    // 0x20000000 is SocketCAN's flag for an error frame. Such a frame is always written with this
    // one identifier and eight zero bytes.
    if (parts[4] == "20000088") {
      EXPECT_EQ(frame, "#0000000000000000") << text;
    }
    if (frame.rfind("##", 0) == 0) {
      // Group 6 is the data of a CAN FD frame, two digits a byte. Beyond 8 bytes CAN FD has only
      // the sizes listed here, so a length such as 10 would be an error of the writer.
      const std::size_t bytes = parts[6].length() / 2;
      EXPECT_TRUE(bytes <= 8 || bytes == 12 || bytes == 16 || bytes == 20 || bytes == 24 || bytes == 32 ||
                  bytes == 48 || bytes == 64)
          << text;
    }
    // Three digits are a standard identifier, here 0x10, the first periodic frame.
    if (parts[4] == "010") ++periodic;
  }
  // The first periodic frame of each of the four CAN-family channels, once per period.
  EXPECT_GE(periodic, 4u);
  EXPECT_NE(s_run->candump.find(startText + " can0 010#0100000000000000"), std::string::npos);
  // After ## comes the flags digit 0, then 64 data bytes: the counter 01 and 63 zero bytes, which
  // are 126 digits.
  EXPECT_NE(s_run->candump.find(startText + " can1 010##001" + std::string(126, '0')), std::string::npos);
  EXPECT_NE(s_run->candump.find(startText + " can2 010#0100000000000000"), std::string::npos);
  // A two-channel layout sends the first periodic frame on its first bus channel and the second on
  // the other: 010 on can2, but 011 on can3 and can5.
  EXPECT_NE(s_run->candump.find(startText + " can3 011#01000000"), std::string::npos);
  EXPECT_NE(s_run->candump.find(startText + " can5 011##001000000"), std::string::npos);
  // An acquisition of one second need not contain an error frame, so one is looked for only if the
  // CSV has it.
  if (anyError) {
    EXPECT_NE(s_run->candump.find("20000088#0000000000000000"), std::string::npos);
  }
}

// A pcapng reader: just enough to check what qorhost writes.
struct SPcapBlock {
  uint32_t type;
  // Without the type and the two length fields, so 12 bytes shorter than the block in the file.
  std::vector<uint8_t> body;
};

// Put together byte by byte, so the address needs no alignment and the result does not depend on
// the machine's own byte order.
uint32_t Le32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

std::vector<SPcapBlock> ParsePcapng(const std::string& file) {
  std::vector<SPcapBlock> blocks;
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  std::size_t at = 0;
  // Twelve bytes are the smallest block: the type, the length and the length once more at the end.
  while (at + 12 <= file.size()) {
    const uint32_t type = Le32(bytes + at);
    const uint32_t length = Le32(bytes + at + 4);
    // The order of the conditions matters: the length at the end is read only once the block is
    // known to lie inside the file. A length below 12 has to be refused, since with 0 the loop
    // would never advance.
    if (length < 12 || length % 4 != 0 || at + length > file.size() || Le32(bytes + at + length - 4) != length) {
      ADD_FAILURE() << "broken block at offset " << at;
      break;
    }
    blocks.push_back({type, std::vector<uint8_t>(bytes + at + 8, bytes + at + length - 4)});
    at += length;
  }
  // Fewer than twelve bytes left over end the loop without an error, so they are caught here.
  EXPECT_EQ(at, file.size()) << "bytes after the last block";
  return blocks;
}

// The options of an interface description block: code to value.
std::map<uint16_t, std::string> Options(const std::vector<uint8_t>& body, std::size_t at) {
  std::map<uint16_t, std::string> options;
  while (at + 4 <= body.size()) {
    const uint16_t code = static_cast<uint16_t>(body[at] | (body[at + 1] << 8));
    const uint16_t length = static_cast<uint16_t>(body[at + 2] | (body[at + 3] << 8));
    // Code 0 ends the list, whatever follows it.
    if (code == 0) break;
    options[code] = std::string(body.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                body.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
    // Values are padded to a multiple of four bytes, and the length does not count the padding: a
    // value of 5 bytes takes 8, so with its code and length the option takes 12.
    at += 4 + (length + 3u) / 4u * 4u;
  }
  return options;
}

TEST_F(QorhostAcquisitionTest, PcapngFileParsesBackWithOneInterfacePerBusChannel) {
  const std::vector<SPcapBlock> blocks = ParsePcapng(s_run->pcapng);
  // The section header and eight interface descriptions come before the first frame.
  ASSERT_GE(blocks.size(), 9u);
  EXPECT_EQ(blocks[0].type, 0x0A0D0D0Au);
  // The byte-order mark reads correctly as little-endian, which Le32 assumes for the rest of the
  // file.
  EXPECT_EQ(Le32(blocks[0].body.data()), 0x1A2B3C4Du);
  // The options of a section header follow 16 fixed bytes: the byte-order mark, the version and
  // the section length.
  const std::map<uint16_t, std::string> section = Options(blocks[0].body, 16);
  EXPECT_EQ(section.at(4).rfind("qorhost ", 0), 0u) << "shb_userappl";
  EXPECT_FALSE(section.at(3).empty()) << "shb_os";
  EXPECT_EQ(section.at(2), "Demo system, Traffic system") << "shb_hardware";

  // Interfaces in the order of the channel identifiers 902 to 905 (the dual ones with two bus
  // channels), 911, 912.
  const std::vector<std::string> names = {"CAN-1/can0",         "CAN FD-1/can0",      "CAN dual-1/can0",
                                          "CAN dual-1/can1",    "CAN FD dual-1/can0", "CAN FD dual-1/can1",
                                          "FlexRay dual-1",     "FlexRay-1"};
  // Turns an interface number into its channel. The dual CAN channels stand twice, once for each
  // bus channel.
  const std::vector<uint32_t> ids = {902, 903, 904, 904, 905, 905, 911, 912};
  const std::vector<bool> fdInterface = {false, true, false, false, true, true, false, false};
  constexpr std::size_t kCanInterfaces = 6;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const SPcapBlock& block = blocks[1 + i];
    ASSERT_EQ(block.type, 1u) << names[i];
    const uint16_t linkType = static_cast<uint16_t>(block.body[0] | (block.body[1] << 8));
    // 227 is the link type of SocketCAN frames, 210 that of FlexRay. The CAN interfaces come
    // first, so the index decides.
    EXPECT_EQ(linkType, i < kCanInterfaces ? 227 : 210) << names[i];
    const std::map<uint16_t, std::string> options = Options(block.body, 8);
    EXPECT_EQ(options.at(2), names[i]);
    // The time resolution as a power of ten: 7 means units of 10^-7 s, the 100 ns of the ticks.
    // The times below can therefore be compared without conversion.
    EXPECT_EQ(options.at(9), std::string(1, '\x07'));
  }

  // Each channel's frames carry the time stamps of its CSV records, in the same order.
  std::map<uint32_t, std::vector<int64_t>> frameTimes;
  for (std::size_t b = 1 + names.size(); b < blocks.size(); ++b) {
    const std::vector<uint8_t>& body = blocks[b].body;
    ASSERT_EQ(blocks[b].type, 6u);
    const uint32_t interface = Le32(body.data());
    ASSERT_LT(interface, ids.size());
    // A packet block stores the 64-bit time as two halves, the upper one first, though each half
    // is little-endian.
    const int64_t time = (static_cast<int64_t>(Le32(body.data() + 4)) << 32) | Le32(body.data() + 8);
    const uint32_t captured = Le32(body.data() + 12);
    // The captured and the original length agree: no frame is cut short.
    ASSERT_EQ(captured, Le32(body.data() + 16));
    const uint8_t* frame = body.data() + 20;
    if (interface < kCanInterfaces) {
      // SocketCAN records have a fixed size whatever the DLC: 8 bytes of header and 8 data bytes,
      // or 64 for CAN FD.
      ASSERT_TRUE(captured == 16 || captured == 72) << captured;
      // The identifier is big-endian, unlike the fields of the block around it.
      const uint32_t canId = (static_cast<uint32_t>(frame[0]) << 24) | (frame[1] << 16) | (frame[2] << 8) | frame[3];
      // The mask covers the flags for remote and error frames. Those stay classic frames even on a
      // CAN FD interface, so only the others must be CAN FD records.
      if ((canId & 0x60000000u) == 0 && fdInterface[interface]) {
        EXPECT_EQ(captured, 72u);
        EXPECT_EQ(frame[5], 0x04) << "FDF";
      }
      if ((canId & 0x20000000u) != 0) {
        EXPECT_EQ(canId, 0x20000088u);
      }
    } else {
      EXPECT_EQ(frame[0] & 0x7F, 0x01) << "a FlexRay frame";
      EXPECT_NE(frame[2] & 0x20, 0) << "null-frame indicator: the frame carries data";
      // The payload length counts words of two bytes in the upper seven bits: 0x10 means 8 words.
      // With 2 bytes in front and 5 of frame header the record then has 7 + 16 = 23 bytes.
      const std::size_t words = frame[4] >> 1;
      EXPECT_EQ(captured, 7 + words * 2);
    }
    // Both bus channels of a dual channel go into one list in the order of the file, because the
    // CSV holds them as one channel too.
    frameTimes[ids[interface]].push_back(time);
  }
  // Wall-clock times in 100 ns units: the first frame comes at the start, which lies within the run.
  int64_t wallClockStart = INT64_MAX;
  for (const auto& channel : frameTimes) {
    if (!channel.second.empty()) wallClockStart = std::min(wallClockStart, channel.second.front());
  }
  EXPECT_GE(wallClockStart, s_run->wallClockBefore);
  EXPECT_LE(wallClockStart, s_run->wallClockAfter);
  // The distance between the CSV's ticks and the wall clock. It is right because the first frame
  // belongs to the run's first tick; subtracting it from a row's ticks gives the time expected in
  // the pcapng file.
  const int64_t start = Start() - wallClockStart;
  for (const auto& channel : TrafficRows()) {
    std::vector<int64_t> expected;
    for (const SCsvRow& row : channel.second) {
      const uint8_t kind = HexBytes(row.value).at(0);
      // Every FlexRay record is a frame, while CAN channels also deliver records that the pcapng
      // file does not carry.
      const bool carried = channel.first >= 910 ? true : ((kind & 0x3F) == 0x01 || (kind & 0x3F) == 0x02 ||
                                                          (kind & 0x3F) == 0x04 || (kind & 0x3F) == 0x08);
      if (carried) expected.push_back(row.ticks - start);
    }
    // A channel without frames gets an empty list from operator[], so it is compared like the
    // others.
    EXPECT_EQ(frameTimes[channel.first], expected) << "channel " << channel.first;
  }
}

TEST_F(QorhostAcquisitionTest, SummaryListsEveryChannelWithWhatItDelivered) {
  const std::string out = WithoutCarriageReturns(s_run->acquire.out);
  // The channel names are searched from here on, since they may also stand in earlier output.
  const std::size_t summary = out.find("Summary of ");
  ASSERT_NE(summary, std::string::npos) << out;
  for (const auto& named : s_run->channels) EXPECT_NE(out.find(named.first, summary), std::string::npos) << named.first;
  for (const char* traffic : {"CAN-1", "CAN FD dual-1", "FlexRay-1"}) {
    const std::size_t row = out.find(std::string("  ") + traffic + " ", summary);
    ASSERT_NE(row, std::string::npos) << traffic;
    EXPECT_NE(out.find("data ", row), std::string::npos) << traffic;
  }
  // The start as a local date and time, on the microsecond of the candump log's first frame.
  std::smatch started;
  const std::regex startedLine(
      R"(Started at \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.(\d{6}) \(local time, UTC[+-]\d{2}:\d{2}\)\n)");
  ASSERT_TRUE(std::regex_search(out, started, startedLine)) << out;
  // The pattern includes the newline, so its match has to end exactly where the summary begins.
  EXPECT_EQ(started.position(0) + started.length(0), static_cast<std::ptrdiff_t>(summary)) << "just above the summary";
  // Only the fraction is compared, because the line shows local time and the log counts seconds
  // since 1970. In "(SSSSSSSSSS.uuuuuu)" the point is character 11, and with six digits it makes 7
  // characters.
  EXPECT_EQ("." + started[1].str(), s_run->candump.substr(11, 7));
  for (const char* file : {"out.csv", "out.log", "out.pcapng", "out.html"}) {
    EXPECT_NE(out.find(std::string("Wrote ") + s_run->runner->PathOf(file)), std::string::npos) << file;
  }
  std::vector<std::string> files = s_run->runner->Files();
  std::sort(files.begin(), files.end());
  // No temporary file stays behind (csv.html is the report made from the CSV afterwards).
  EXPECT_EQ(files, (std::vector<std::string>{"config.json", "csv.html", "out.csv", "out.html", "out.log", "out.pcapng"}));
}

// ---------------------------------------------------------------------------------------------------

// The data a report page draws: the JSON between "const REPORT = " and the statement's end.
json ReportData(const std::string& page) {
  const std::string open = "const REPORT = ";
  const std::size_t begin = page.find(open);
  // A page without the data gives a null value, which the test's check for an object catches.
  if (begin == std::string::npos) return json();
  // The first semicolon with a newline behind it ends the statement. JSON writes a newline inside
  // a string as an escape, so no text in the data can end the search early.
  const std::size_t end = page.find(";\n", begin);
  return json::parse(page.substr(begin + open.size(), end - begin - open.size()));
}

// Points per chart title, by channel identifier.
std::map<uint32_t, std::map<std::string, int>> ChartPoints(const json& data) {
  std::map<uint32_t, std::map<std::string, int>> points;
  for (const json& channel : data["channels"]) {
    for (const json& chart : channel["charts"]) points[channel["id"]][chart["title"]] = chart["points"];
  }
  return points;
}

TEST_F(QorhostAcquisitionTest, ReportsOfTheRunAndOfItsCsvChartEveryChannelAlike) {
  ASSERT_EQ(s_run->reportFromCsv.exitCode, 0) << s_run->reportFromCsv.err;
  const json live = ReportData(s_run->report);
  const json fromCsv = ReportData(s_run->reportFromCsvPage);
  ASSERT_TRUE(live.is_object());
  const std::string title = live["title"].get<std::string>();
  // The year follows "started", and only its first two digits are fixed.
  EXPECT_EQ(title.rfind("Acquisition of " + s_run->runner->PathOf("config.json") + ", started 20", 0), 0u) << title;
  // The chart library is inside the page: it opens offline.
  EXPECT_NE(s_run->report.find("var uPlot"), std::string::npos);
  const auto points = ChartPoints(live);
  EXPECT_EQ(points, ChartPoints(fromCsv));
  for (const std::string name : {"Sawtooth-1", "Digital input-1", "Analog output-1"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(points.count(IdOf(name)), 1u);
    // Every row of such a channel is one point of its first chart, with none left out.
    EXPECT_EQ(points.at(IdOf(name)).begin()->second, static_cast<int>(RowsOf(IdOf(name)).size()));
  }
  // Every traffic channel's views hold its frames, alike from the run and from its CSV: the bus load
  // counts and the identifier table are made from the same records.
  const auto viewsOf = [](const json& data, uint32_t id) {
    // An identifier that is not found gives null, which fails the check for an array below instead
    // of passing as an empty list.
    for (const json& channel : data["channels"]) {
      if (channel["id"] == id) return channel["views"];
    }
    return json();
  };
  for (const auto& [channel, rows] : TrafficRows()) {
    SCOPED_TRACE(channel);
    const json views = viewsOf(live, channel);
    ASSERT_TRUE(views.is_array());
    ASSERT_FALSE(views.empty());
    uint64_t frames = 0;
    for (const json& view : views) {
      for (const json& kind : view["load"]["kinds"]) frames += kind["frames"].get<uint64_t>();
      EXPECT_FALSE(view["table"]["rows"].empty());
    }
    EXPECT_GT(frames, 0u);
    // Records that are no frames are not counted, so the sum may stay below the number of rows but
    // must not exceed it.
    EXPECT_LE(frames, rows.size());
    EXPECT_EQ(views, viewsOf(fromCsv, channel));
  }
  // The summary table of the page has the summary's rows: one per channel that delivered.
  EXPECT_EQ(live["summary"]["rows"].size(), fromCsv["summary"]["rows"].size());
  // At least the eleven detected channels, each of which delivers samples in every run.
  EXPECT_GE(live["summary"]["rows"].size(), 11u);
}

// Ctrl-C, SIGTERM and SIGHUP during an acquisition: RunEndingTests.cpp.

}  // namespace
