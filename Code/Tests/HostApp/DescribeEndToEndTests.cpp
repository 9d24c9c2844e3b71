// qorhost describe as users run it: the files it writes for a configuration with traffic, standard
// output, and the refusals that leave no file behind.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "QorhostRunner.h"

namespace {

using json = nlohmann::json;

const char* const kDriverId = "44454D4F-0001-151A-4445-4D4F2D514F52";

// Each entry becomes one module that holds one channel. The module type also decides whether
// WriteConfiguration stores the frame switches.
struct STraffic {
  int moduleType;  // 3 CAN family, 4 FlexRay
  int busFormat;
  double sampleRate;
};

// One system with a module and a channel per entry, every switch of the CAN-family modules on.
void WriteConfiguration(const CQorhostRunner& runner, const std::vector<STraffic>& traffic) {
  json modules = json::array();
  // Every entry takes two identifiers, the module's and then the channel's: three entries give the
  // modules 101, 103 and 105 and the channels 102, 104 and 106. The system has 100, so none
  // repeats. The expected texts below name the channels by these numbers.
  int id = 101;
  for (const STraffic& entry : traffic) {
    json channel = {{"kind", 48}, {"type", 7}, {"id", id + 1}, {"name", "Traffic-" + std::to_string(id + 1)},
                    {"active", true}, {"sampleRate", entry.sampleRate}, {"busFormat", entry.busFormat}};
    // The braces around channel make a JSON array of one element. The modules further down are an
    // array already and go in without braces.
    json module = {{"kind", 33}, {"type", entry.moduleType}, {"id", id}, {"name", "Traffic"}, {"active", true},
                   {"children", {channel}}};
    // Transmit and remote frames are off unless they are stored, so the message counts the tests
    // expect, such as 34, hold only with these parameters. A FlexRay module is written without
    // any.
    if (entry.moduleType == 3) {
      module["parameters"] = {{"remoteFrames", true}, {"transmitFrames", true}, {"dataFrames", true}};
    }
    modules.push_back(module);
    id += 2;
  }
  json system = {{"driver", kDriverId}, {"kind", 16}, {"type", 1}, {"id", 100}, {"name", "Traffic system"},
                 {"active", true}, {"children", modules}};
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before a test starts qorhost on it.
  std::ofstream(runner.Folder() / "config.json") << json{{"format", "RtQorConfiguration"}, {"version", 1},
                                                          {"systems", {system}}}.dump(2);
}

// Kept in sorted byte order, where capitals come before small letters and preferences therefore
// stands last, because the test compares it with a sorted listing.
constexpr const char* kProfileFiles[] = {"Signal_PDU_Binding_CAN", "Signal_PDU_Binding_FlexRay", "Signal_PDU_identifiers",
                                         "Signal_PDU_signal_list", "preferences"};

// Bus format 265 has two bus channels, so channel 102 takes can0 and can1. The FlexRay channel 104
// gets no DBC and uses up no interface number, which makes channel 106 can2. The first DBC keeps
// the file name given; the others get the interface name in front of the extension.
TEST(QorhostDescribeTest, WritesADbcPerBusInterfaceAndAProfileFolder) {
  CQorhostRunner runner;
  WriteConfiguration(runner, {{3, 265, 10000.0}, {4, 266, 1000.0}, {3, 258, 100.0}});
  const SQorhostRun run = runner.Run({"describe", runner.PathOf("config.json"), "--dbc", runner.PathOf("traffic.dbc"),
                                      "--wireshark", runner.PathOf("profile")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // A one-channel layout sends both periodic frames and 32 events, 34 messages; a two-channel
  // layout has one periodic frame on each bus channel, 33. The profile counts an identifier once
  // however many channels send it, hence 34 CAN identifiers and not 33 + 33 + 34 = 100.
  EXPECT_EQ(CQorhostRunner::LinesOf(run.out),
            (std::vector<std::string>{
                "Wrote the DBC of can0 (bus channel 0 of channel 102 'Traffic-102', CAN FD, two bus channels: 33 "
                "messages) to " + runner.PathOf("traffic.dbc"),
                "Wrote the DBC of can1 (bus channel 1 of channel 102 'Traffic-102', CAN FD, two bus channels: 33 "
                "messages) to " + runner.PathOf("traffic.can1.dbc"),
                "Wrote the DBC of can2 (channel 106 'Traffic-106', CAN: 34 messages) to " + runner.PathOf("traffic.can2.dbc"),
                "Wrote the Wireshark profile (34 CAN and 24 FlexRay frame identifiers) to " + runner.PathOf("profile"),
            }));
  // No temporary file stays beside the outputs.
  std::vector<std::string> files = runner.Files();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"config.json", "profile", "traffic.can1.dbc", "traffic.can2.dbc",
                                             "traffic.dbc"}));
  std::vector<std::string> profile;
  for (const auto& entry : std::filesystem::directory_iterator(runner.Folder() / "profile")) {
    profile.push_back(entry.path().filename().u8string());
  }
  // directory_iterator gives the entries in no specified order.
  std::sort(profile.begin(), profile.end());
  EXPECT_EQ(profile, std::vector<std::string>(std::begin(kProfileFiles), std::end(kProfileFiles)));
  // rfind with position 0 can match only at the very start of the text, so the result 0 means that
  // the file begins with this line.
  EXPECT_EQ(CQorhostRunner::ReadFile(runner.Folder() / "traffic.dbc").rfind("VERSION \"\"\n", 0), 0u);
}

TEST(QorhostDescribeTest, HelpNamesTheCommandAndItsOptions) {
  CQorhostRunner runner;
  const SQorhostRun overview = runner.Run({"--help"});
  // The two spaces in front and CONFIG behind tie the match to the command's own row, so the word
  // describe elsewhere in the help does not satisfy it.
  EXPECT_NE(overview.out.find("  describe CONFIG "), std::string::npos) << overview.out;
  const SQorhostRun help = runner.Run({"describe", "--help"});
  ASSERT_EQ(help.exitCode, 0);
  for (const char* option : {"--dbc FILE.dbc", "--wireshark DIR", "--trace"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(help.out.find("--module"), std::string::npos) << "describe loads no plug-in";
}

// With "-" the DBC itself takes standard output. The line that tells what was written has to go to
// standard error, or it would end up in the DBC of whoever redirects the output.
TEST(QorhostDescribeTest, DbcToStandardOutputWithTheMessagesOnStandardError) {
  CQorhostRunner runner;
  WriteConfiguration(runner, {{3, 258, 10000.0}});
  const SQorhostRun run = runner.Run({"describe", runner.PathOf("config.json"), "--dbc", "-"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.rfind("VERSION \"\"", 0), 0u);
  // DBC files write identifiers in decimal: 16 is 0x10. The sender is named after the channel's
  // identifier.
  EXPECT_NE(run.out.find("BO_ 16 Periodic1: 8 Channel102"), std::string::npos);
  EXPECT_EQ(CQorhostRunner::LinesOf(run.err),
            std::vector<std::string>{"Wrote the DBC of can0 (channel 102 'Traffic-102', CAN: 34 messages) to standard output"});
}

// --candump-names names the DBCs as it names the log's interfaces, one name per interface.
TEST(QorhostDescribeTest, CandumpNamesNameTheDbcsAndTakeOneNamePerInterface) {
  CQorhostRunner runner;
  // Format 258 gives one interface and 264 gives two, so three names are needed. The first, vcan0,
  // shows in no file name, because the first DBC keeps t.dbc as given.
  WriteConfiguration(runner, {{3, 258, 1000.0}, {3, 264, 1000.0}});
  const SQorhostRun named = runner.Run({"describe", runner.PathOf("config.json"), "--dbc", runner.PathOf("t.dbc"),
                                        "--candump-names", "vcan0,vcan1,slcan0"});
  ASSERT_EQ(named.exitCode, 0) << named.err;
  std::vector<std::string> files = runner.Files();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"config.json", "t.dbc", "t.slcan0.dbc", "t.vcan1.dbc"}));
  EXPECT_NE(CQorhostRunner::ReadFile(runner.Folder() / "t.slcan0.dbc").find("on the bus interface slcan0 of the candump log: "
                                                                          "bus channel 1 of channel 104 'Traffic-104'"),
            std::string::npos);
  // One name too few. The refusal lists the interfaces under their default names, in the order in
  // which names are assigned, and no DBC is left behind.
  const SQorhostRun wrong = runner.Run({"describe", runner.PathOf("config.json"), "--dbc", runner.PathOf("u.dbc"),
                                        "--candump-names", "vcan0,vcan1"});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_EQ(CQorhostRunner::LinesOf(wrong.err),
            (std::vector<std::string>{"qorhost describe: --candump-names vcan0,vcan1: 2 interfaces named, but the "
                                      "configuration's CAN and CAN FD channels have 3 interfaces: give one name for "
                                      "each, in this order:",
                                      "  can0: channel 102 'Traffic-102' (CAN)",
                                      "  can1: bus channel 0 of channel 104 'Traffic-104' (CAN, two bus channels)",
                                      "  can2: bus channel 1 of channel 104 'Traffic-104' (CAN, two bus channels)"}));
  EXPECT_FALSE(std::filesystem::exists(runner.Folder() / "u.dbc"));
}

// Nothing to describe is a success, not a refusal: exit code 0, a DBC without messages and a note
// on standard output.
TEST(QorhostDescribeTest, AConfigurationWithoutTrafficGivesAnEmptyDescriptionAndSaysSo) {
  CQorhostRunner runner;
  WriteConfiguration(runner, {});
  const SQorhostRun run = runner.Run({"describe", runner.PathOf("config.json"), "--dbc", runner.PathOf("t.dbc")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("No active traffic channel in " + runner.PathOf("config.json")), std::string::npos) << run.out;
  // A message opens with BO_ at the start of a line. The newline in the search keeps lines that
  // only mention BO_ further along from counting.
  EXPECT_EQ(CQorhostRunner::ReadFile(runner.Folder() / "t.dbc").find("\nBO_ "), std::string::npos);
}

// Each case compares the folder after the run with the files that stood there before it, so a
// half-written output or a forgotten temporary file fails the case. Refused requests and
// configurations end with 2, the DBC in a missing folder with 1.
TEST(QorhostDescribeTest, RefusalsNameTheReasonAndLeaveNoFile) {
  struct {
    const char* name;
    std::vector<STraffic> traffic;
    std::vector<std::string> options;  // after describe CONFIG; FOLDER/ stands for the test's folder
    int exitCode;
    const char* message;
    const char* existing = nullptr;  // a file the case makes first
  } cases[] = {
      {"two bus channels on standard output", {{3, 264, 1000.0}}, {"--dbc", "-"}, 2, "cannot hold (give a file name)"},
      {"a rate the plug-in refuses", {{3, 258, 0.0}}, {"--dbc", "FOLDER/t.dbc"}, 2, "rate 0 per second is not positive"},
      {"a profile at a file", {{4, 266, 100.0}}, {"--wireshark", "FOLDER/notes.txt"}, 2, "is no folder", "notes.txt"},
      {"a DBC in a missing folder", {{3, 258, 100.0}}, {"--dbc", "FOLDER/missing/t.dbc", "--wireshark", "FOLDER/p"}, 1,
       "missing"},
      {"nothing to write", {{3, 258, 100.0}}, {}, 2, "nothing to write"},
      {"the DBC among the profile's files", {{3, 258, 100.0}}, {"--dbc", "FOLDER/p/preferences", "--wireshark", "FOLDER/p"},
       2, "--dbc and --wireshark (its preferences) name the same file"},
      {"a plug-in to load", {{3, 258, 100.0}}, {"--dbc", "FOLDER/t.dbc", "--module", "m.so"}, 2, "--module applies to"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    CQorhostRunner runner;
    WriteConfiguration(runner, test.traffic);
    std::vector<std::string> files = {"config.json"};
    if (test.existing != nullptr) {
      std::ofstream(runner.Folder() / test.existing) << "notes\n";
      // The expected list needs no sorting: config.json comes before notes.txt, the one name a
      // case adds.
      files.push_back(test.existing);
    }
    std::vector<std::string> arguments = {"describe", runner.PathOf("config.json")};
    for (const std::string& option : test.options) {
      // The table cannot hold real paths, because each case makes its runner only in this loop.
      // FOLDER/ has seven characters, so FOLDER/p/preferences becomes p/preferences inside the
      // runner's folder, while options such as --dbc and "-" pass unchanged.
      arguments.push_back(option.rfind("FOLDER/", 0) == 0 ? runner.PathOf(option.substr(7)) : option);
    }
    const SQorhostRun run = runner.Run(arguments);
    EXPECT_EQ(run.exitCode, test.exitCode);
    EXPECT_NE(run.err.find(test.message), std::string::npos) << run.err;
    std::vector<std::string> left = runner.Files();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, files);
  }
}

}  // namespace
