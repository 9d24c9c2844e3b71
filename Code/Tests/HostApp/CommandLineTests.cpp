/*
 * Checks the command line parser in process, without starting the host program: token lists go
 * into CCommandLine::Parse, and the returned options are compared field by field. Refusals follow
 * one pattern: a table pairs an input with a piece of the expected message, and the loop wants a
 * CHostError that carries both that piece and the exit code Usage. ParseWrite and
 * ParseCandumpNames are also called directly, so the grammar of their values is tested apart from
 * the rules that tie options together. The tests share no state and create none of the files they
 * name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandLine.h"
#include "HostError.h"
#include "HostPlatform.h"
#include "QorHost/HostCore.h"

namespace {

using Arguments = std::vector<std::string>;

TEST(CommandLineTest, ReadsEveryCommandWithItsOptions) {
  // The line mixes "--seconds 2.5" with "--csv=o.csv", so both ways of attaching a value are
  // covered. --write is given twice on purpose: its values are collected in order, whereas a
  // repeated --csv or --seconds is refused.
  const SHostOptions acquire = CCommandLine::Parse({"acquire", "c.json", "--seconds", "2.5", "--csv=o.csv", "--candump",
                                                    "o.log", "--pcap", "o.pcapng", "--npz", "o.npz", "--write", "13=3412@0.5", "--write",
                                                    "14=01", "--module", "m.so", "--trace"});
  EXPECT_EQ(acquire.command, ECommand::Acquire);
  EXPECT_EQ(acquire.configuration, "c.json");
  EXPECT_EQ(acquire.seconds, 2.5);
  EXPECT_EQ(acquire.csvPath, "o.csv");
  EXPECT_EQ(acquire.candumpPath, "o.log");
  EXPECT_EQ(acquire.pcapPath, "o.pcapng");
  EXPECT_EQ(acquire.npzPath, "o.npz");
  EXPECT_EQ(acquire.modulePath, "m.so");
  EXPECT_TRUE(acquire.trace);
  // ASSERT, not EXPECT: the lines below index writes[0] and writes[1], which would read past the
  // end of a shorter vector.
  ASSERT_EQ(acquire.writes.size(), 2u);
  EXPECT_EQ(acquire.writes[0].packetId, 13u);
  // Hex digits are taken in pairs in the order written, so "3412" gives 0x34 and then 0x12, with
  // no byte swapping.
  EXPECT_EQ(acquire.writes[0].bytes, (std::vector<uint8_t>{0x34, 0x12}));
  // 0.5 and 2.5 are exact in binary, so comparing the doubles with EXPECT_EQ needs no tolerance.
  EXPECT_EQ(acquire.writes[0].seconds, 0.5);
  // "14=01" carries no @ part, and a write without a time is due at 0.0.
  EXPECT_EQ(acquire.writes[1].seconds, 0.0);
  EXPECT_FALSE(acquire.simulated);
  EXPECT_FALSE(acquire.hasStart);

  // The value after --start begins with a dash and must still be read as a number, not as an
  // unknown option. In host ticks of 100 ns, -20000000 is two seconds before 1970.
  const SHostOptions simulated = CCommandLine::Parse({"acquire", "c.json", "--simulated", "--start", "-20000000"});
  EXPECT_TRUE(simulated.simulated);
  EXPECT_TRUE(simulated.hasStart);
  EXPECT_EQ(simulated.startTicks, -20000000);
  // hasStart is what tells a missing --start from one given as 0, because 0 is itself a valid tick
  // count.
  const SHostOptions realStart = CCommandLine::Parse({"acquire", "c.json", "--simulated"});
  EXPECT_TRUE(realStart.simulated);
  EXPECT_FALSE(realStart.hasStart);

  // --version stands alone: it needs neither a command nor a configuration file.
  EXPECT_TRUE(CCommandLine::Parse({"--version"}).version);
  // A lone "-" is a value meaning standard output, although it starts like an option.
  EXPECT_EQ(CCommandLine::Parse({"acquire", "c.json", "--csv", "-"}).csvPath, "-");

  // The option stands before the configuration file here, so the two may come in either order
  // after the command.
  const SHostOptions show = CCommandLine::Parse({"show", "--json", "c.json"});
  EXPECT_EQ(show.command, ECommand::Show);
  EXPECT_TRUE(show.json);
  EXPECT_EQ(CCommandLine::Parse({"acquire", "c.json"}).seconds, 5.0);
  // NameOf must undo what Parse did with the command word. EXPECT_STREQ compares the characters;
  // EXPECT_EQ on two C strings would compare their addresses.
  for (const char* name : {"new", "detect", "init", "reset", "sync"}) {
    const SHostOptions step = CCommandLine::Parse({name, "c.json"});
    EXPECT_STREQ(CCommandLine::NameOf(step.command), name);
    EXPECT_EQ(step.configuration, "c.json");
  }
}

// A request for help yields the command Help, and helpFor carries the topic: a particular command,
// or Help again for the general text. An empty command line counts as a request for general help.
TEST(CommandLineTest, HelpForAllOrOneCommand) {
  struct {
    Arguments arguments;
    ECommand helpFor;
  } cases[] = {
      {{}, ECommand::Help},
      {{"--help"}, ECommand::Help},
      {{"help"}, ECommand::Help},
      {{"help", "acquire"}, ECommand::Acquire},
      {{"acquire", "--help"}, ECommand::Acquire},
      // Help wins over a line that is not finished yet.
      {{"show", "-h", "--bogus"}, ECommand::Show},
  };
  for (const auto& test : cases) {
    const SHostOptions options = CCommandLine::Parse(test.arguments);
    EXPECT_EQ(options.command, ECommand::Help);
    // All rows share this one line, so the printed arguments are what identifies the failing row.
    EXPECT_EQ(options.helpFor, test.helpFor) << testing::PrintToString(test.arguments);
  }
}

// Several rows sit on a boundary. "./c.json" against "c.json" shows that files are compared beyond
// their spelling. A write at 1 s in a 1 s acquisition is refused, so the end itself is excluded.
// 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds, and must be reported
// as out of range instead of wrapping. "1." passes as a number of seconds, since that row is
// refused for its 0x0 instead.
TEST(CommandLineTest, RefusesWhatCannotBeDoneWithAMessageNamingIt) {
  struct {
    Arguments arguments;
    // Only a part of the message, searched for as a substring, so the wording around it can
    // change. It has to be specific enough to show that the row failed for the intended reason and
    // not for another one.
    const char* message;
  } cases[] = {
      {{"bogus", "c.json"}, "unknown command 'bogus'"},
      {{"detect"}, "no configuration file given"},
      {{"detect", "a.json", "b.json"}, "unexpected argument 'b.json'"},
      {{"detect", "c.json", "--bogus"}, "unknown option --bogus"},
      {{"detect", "c.json", "--csv", "o.csv"}, "--csv applies to acquire only"},
      {{"detect", "c.json", "--json"}, "--json applies to show only"},
      {{"show", "c.json", "--module", "m.so"}, "--module applies to the commands that load the plug-in"},
      {{"acquire", "c.json", "--seconds"}, "--seconds needs a value"},
      {{"acquire", "c.json", "--seconds", "0"}, "not a positive decimal number of seconds"},
      {{"acquire", "c.json", "--seconds", "0x10"}, "--seconds 0x10: not a positive decimal number of seconds"},
      {{"acquire", "c.json", "--seconds", "inf"}, "--seconds inf: not a positive decimal number"},
      {{"acquire", "c.json", "--seconds", "1.", "--write", "3=01@0x0"}, "'0x0' is not a time in seconds"},
      {{"acquire", "c.json", "--seconds", "1s"}, "--seconds 1s"},
      {{"acquire", "c.json", "--trace=yes"}, "--trace takes no value"},
      {{"acquire", "c.json", "--csv", "a", "--csv", "b"}, "--csv is given twice"},
      {{"acquire", "c.json", "--csv", "o.txt", "--candump", "o.txt"}, "--csv and --candump name the same file"},
      {{"acquire", "c.json", "--pcap", "./c.json"}, "the configuration and --pcap name the same file"},
      {{"acquire", "c.json", "--module", "m.so", "--csv", "./m.so"}, "--csv and --module name the same file"},
      {{"acquire", "c.json", "--csv", "o.csv.save-0123456789ab.tmp", "--pcap", "o.csv"},
       "--csv o.csv.save-0123456789ab.tmp: has the name of a temporary file of --pcap o.csv"},
      {{"acquire", "c.json", "--seconds", "1", "--write", "3=01@1"}, "the acquisition ends before then"},
      {{"acquire", "c.json", "--candump-names", "a,b"}, "--candump FILE, which is not given"},
      {{"acquire", "c.json", "--candump", "o.log", "--candump-names", "a,b", "--candump-names", "c,d"},
       "--candump-names is given twice"},
      {{"detect", "c.json", "--candump-names", "a,b"}, "--candump-names applies to acquire and describe only"},
      {{"acquire", "c.json", "--seconds", "1", "--seconds", "2"}, "--seconds is given twice"},
      {{"acquire", "c.json", "--csv", "-", "--pcap", "-"}, "--csv and --pcap both name standard output ('-')"},
      {{"acquire", "c.json", "--npz", "o.csv", "--csv", "o.csv"}, "--csv and --npz name the same file"},
      {{"detect", "c.json", "--npz", "o.npz"}, "--npz applies to acquire only"},
      {{"--version", "extra"}, "--version takes no further arguments"},
      {{"detect", "c.json", "--simulated"}, "--simulated applies to acquire only"},
      {{"acquire", "c.json", "--start", "5"}, "--start applies to simulated acquisitions only"},
      {{"acquire", "c.json", "--simulated", "--start", "1.5"}, "--start 1.5: not a whole number of host ticks"},
      {{"acquire", "c.json", "--simulated", "--start", "9223372036854775808"},
       "--start 9223372036854775808: out of range (host ticks of 100 ns from 1970: -4611686018427387904 to "
       "4611686018427387904"},
      {{"acquire", "c.json", "--simulated", "--start", "0x5"}, "--start 0x5: not a whole number"},
      {{"acquire", "c.json", "--simulated", "--start", "-1", "--candump", "o.log"},
       "--start -1: before 1970-01-01 00:00:00 UTC, the earliest time --candump can hold"},
      {{"acquire", "c.json", "--simulated", "--start", "-1", "--pcap", "o.pcapng"}, "the earliest time --pcap can hold"},
      {{"acquire", "c.json", "--simulated", "--start", "1", "--start", "2"}, "--start is given twice"},
      {{"acquire", "c.json", "--simulated=yes"}, "--simulated takes no value"},
  };
  for (const auto& test : cases) {
    try {
      CCommandLine::Parse(test.arguments);
      // Reached only when Parse returned normally. ADD_FAILURE records the failure without leaving
      // the test, so the remaining rows still run.
      ADD_FAILURE() << "accepted: " << testing::PrintToString(test.arguments);
    } catch (const CHostError& error) {
      EXPECT_EQ(error.Code(), EExitCode::Usage);
      EXPECT_NE(std::string(error.what()).find(test.message), std::string::npos) << error.what();
    }
  }
}

// The module that acquire loads without --module is an input as much as one given.
TEST(CommandLineTest, AnOutputOntoTheDefaultModuleIsRefused) {
  // The path depends on where the test executable lies, so it is worked out at run time and cannot
  // be a row of the table above.
  const std::string module = CHostCore::ModuleBeside(CHostPlatform::ExecutableFolder());
  try {
    CCommandLine::Parse({"acquire", "c.json", "--report", module});
    ADD_FAILURE() << "accepted --report " << module;
  } catch (const CHostError& error) {
    EXPECT_EQ(error.Code(), EExitCode::Usage);
    // The message says "the module", not "--module" as in the table above, because the user never
    // typed that option.
    EXPECT_NE(std::string(error.what()).find("--report and the module name the same file"), std::string::npos)
        << error.what();
  }
}

// The accepted rows reach the limits: 4294967295 is the largest 32-bit identifier, and eight bytes
// is the longest value, with hex digits in either case. The refused rows step just past them with
// 4294967296 and nine bytes; identifier 0 is refused too.
TEST(CommandLineTest, WriteTakesAnIdentifierOneToEightHexBytesAndATime) {
  struct {
    const char* text;
    uint32_t id;
    std::vector<uint8_t> bytes;
    double seconds;
  } accepted[] = {
      {"13=3412", 13, {0x34, 0x12}, 0.0},
      {"14=01@0.25", 14, {0x01}, 0.25},
      {"4294967295=00ff10AaBbCcDdEe@3", 4294967295u, {0x00, 0xFF, 0x10, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}, 3.0},
  };
  for (const auto& test : accepted) {
    // ParseWrite receives only the text of one write, so checking the time against the length of
    // the acquisition is left to Parse.
    const SValueWrite write = CCommandLine::ParseWrite(test.text);
    EXPECT_EQ(write.packetId, test.id) << test.text;
    EXPECT_EQ(write.bytes, test.bytes) << test.text;
    EXPECT_EQ(write.seconds, test.seconds) << test.text;
  }
  // "13=01@" is refused although "13=01" is fine: once the @ is written, a time has to follow.
  struct {
    const char* text;
    const char* message;
  } refused[] = {
      {"1301", "expected ID=HEX"},
      {"=01", "'' is not a channel identifier"},
      {"0=01", "'0' is not a channel identifier"},
      {"4294967296=01", "is not a channel identifier"},
      {"x1=01", "'x1' is not a channel identifier"},
      {"13=", "no value bytes"},
      {"13=0x12", "'0x12' is not hex"},
      {"13=12 34", "is not hex"},
      {"13=123", "odd number of hex digits"},
      {"13=000102030405060708", "more than 8 bytes"},
      {"13=01@", "'' is not a time in seconds"},
      {"13=01@-1", "'-1' is not a time in seconds"},
      {"13=01@soon", "'soon' is not a time"},
  };
  for (const auto& test : refused) {
    try {
      CCommandLine::ParseWrite(test.text);
      ADD_FAILURE() << "accepted: " << test.text;
    } catch (const CHostError& error) {
      EXPECT_EQ(error.Code(), EExitCode::Usage);
      EXPECT_NE(std::string(error.what()).find(test.message), std::string::npos) << error.what();
      // The complete text must be quoted as well, so that a user who gave several --write options
      // can tell which one is wrong.
      EXPECT_NE(std::string(error.what()).find(test.text), std::string::npos) << error.what();
    }
  }
}

// One name per interface: any number of them here (the configuration, read later, says how many it
// takes), each one a network interface's name, no two alike.
TEST(CommandLineTest, CandumpNamesAreDistinctInterfaceNames) {
  const SHostOptions options =
      CCommandLine::Parse({"acquire", "c.json", "--candump", "o.log", "--candump-names", "vcan0,vcan1"});
  EXPECT_EQ(options.candumpNames, (std::vector<std::string>{"vcan0", "vcan1"}));
  EXPECT_TRUE(CCommandLine::Parse({"acquire", "c.json", "--candump", "o.log"}).candumpNames.empty());
  EXPECT_EQ(CCommandLine::ParseCandumpNames("can0"), (std::vector<std::string>{"can0"}));
  // Underscore, dash and dot are allowed within a name, and a single digit is a name too; the
  // refused rows show that a dash or dot may not come first.
  EXPECT_EQ(CCommandLine::ParseCandumpNames("a,slcan_1,v-can.2,0"), (std::vector<std::string>{"a", "slcan_1", "v-can.2", "0"}));
  // Fifteen characters is the longest name accepted; the refused table has the same letters plus
  // one more.
  EXPECT_EQ(CCommandLine::ParseCandumpNames("abcdefghijklmno").front().size(), 15u);
  // The tab row expects a backslash followed by t in the message, so a control character is shown
  // escaped. "a,b,c,b" shows that equal names are found even when they are not neighbours.
  struct {
    const char* text;
    const char* message;
  } refused[] = {
      {",b", "an interface name is empty"},
      {"a,", "an interface name is empty"},
      {"a,,b", "an interface name is empty"},
      {"my can,b", "'my can' is no interface name"},
      {"a,b\t", "'b\\t' is no interface name"},
      {"a,-b", "'-b' is no interface name"},
      {"a,.b", "'.b' is no interface name"},
      {"a,vcan0=can0", "'vcan0=can0' is no interface name"},
      {"a/b", "'a/b' is no interface name"},
      {"abcdefghijklmnop", "is longer than an interface name (15 characters at most)"},
      {"can0,can0", "two interfaces would have the name 'can0'"},
      {"a,b,c,b", "two interfaces would have the name 'b'"},
  };
  for (const auto& test : refused) {
    try {
      CCommandLine::ParseCandumpNames(test.text);
      ADD_FAILURE() << "accepted: " << test.text;
    } catch (const CHostError& error) {
      EXPECT_EQ(error.Code(), EExitCode::Usage);
      EXPECT_NE(std::string(error.what()).find(test.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace

TEST(CommandLineTest, DescribeTakesADbcFileAndAProfileFolder) {
  // Both outputs are given together here; one of them is enough, but a describe with neither is
  // refused as having nothing to write.
  const SHostOptions describe = CCommandLine::Parse({"describe", "c.json", "--dbc", "t.dbc", "--wireshark", "p"});
  EXPECT_EQ(describe.command, ECommand::Describe);
  EXPECT_EQ(describe.configuration, "c.json");
  EXPECT_EQ(describe.dbcPath, "t.dbc");
  EXPECT_EQ(describe.wiresharkPath, "p");
  EXPECT_EQ(CCommandLine::Parse({"describe", "c.json", "--dbc", "-"}).dbcPath, "-");
  // With describe, --candump-names depends on --dbc, not on --candump as it does with acquire.
  EXPECT_EQ(CCommandLine::Parse({"describe", "c.json", "--dbc", "t.dbc", "--candump-names", "a,b,c"}).candumpNames,
            (std::vector<std::string>{"a", "b", "c"}));

  // "-" is accepted for --dbc but not for --wireshark, because a folder of files cannot go to
  // standard output.
  struct {
    Arguments arguments;
    const char* message;
  } refusals[] = {
      {{"describe", "c.json"}, "describe: nothing to write"},
      {{"describe", "--dbc", "t.dbc"}, "describe: no configuration file given"},
      {{"acquire", "c.json", "--dbc", "t.dbc"}, "--dbc applies to describe only"},
      {{"show", "c.json", "--wireshark", "p"}, "--wireshark applies to describe only"},
      {{"describe", "c.json", "--wireshark", "-"}, "the profile is a folder of files"},
      {{"describe", "c.json", "--dbc", "./c.json"}, "the configuration and --dbc name the same file"},
      {{"describe", "c.json", "--dbc", "a", "--dbc", "b"}, "--dbc is given twice"},
      {{"describe", "c.json", "--wireshark", "p", "--candump-names", "a"}, "the DBCs of --dbc FILE, which is not given"},
  };
  for (const auto& test : refusals) {
    try {
      CCommandLine::Parse(test.arguments);
      ADD_FAILURE() << "accepted: " << testing::PrintToString(test.arguments);
    } catch (const CHostError& error) {
      EXPECT_EQ(error.Code(), EExitCode::Usage);
      EXPECT_NE(std::string(error.what()).find(test.message), std::string::npos) << error.what();
    }
  }
}

// --live [HOST:]PORT: loopback unless a HOST is given, port 0 for a free one.
TEST(CommandLineTest, LiveTakesAPortAndAnOptionalAddress) {
  // An empty host stands for a value that was only a port. The brackets around an IPv6 address
  // separate its colons from the one before the port and are removed: "[::1]:9000" gives "::1" and
  // 9000.
  struct {
    const char* text;
    const char* host;
    uint16_t port;
  } taken[] = {
      {"0", "", 0},
      {"8080", "", 8080},
      {"127.0.0.1:0", "127.0.0.1", 0},
      {"0.0.0.0:65535", "0.0.0.0", 65535},
      {"[::1]:9000", "::1", 9000},
      {"localhost:1", "localhost", 1},
  };
  for (const auto& test : taken) {
    const SHostOptions options = CCommandLine::Parse({"acquire", "c.json", "--live", test.text});
    // The separate flag is needed because "0" leaves an empty host and port 0, which alone would
    // not show that --live was given.
    EXPECT_TRUE(options.live) << test.text;
    EXPECT_EQ(options.liveHost, test.host) << test.text;
    EXPECT_EQ(options.livePort, test.port) << test.text;
  }
  EXPECT_FALSE(CCommandLine::Parse({"acquire", "c.json"}).live);
  // 65536 is one more than a 16-bit port holds and must be refused, not wrapped to 0, which would
  // silently ask for a free port. ":80" is refused as well: leaving out the host means leaving out
  // the colon.
  struct {
    std::vector<std::string> arguments;
    const char* message;
  } refused[] = {
      {{"acquire", "c.json", "--live", "65536"}, "not [HOST:]PORT with PORT 0 to 65535"},
      {{"acquire", "c.json", "--live", "host:"}, "not [HOST:]PORT"},
      {{"acquire", "c.json", "--live", ":80"}, "the HOST before ':' is empty"},
      {{"acquire", "c.json", "--live", "http://x:80"}, "not an address"},
      {{"acquire", "c.json", "--live", "1", "--live", "2"}, "--live is given twice"},
      {{"show", "c.json", "--live", "0"}, "--live applies to acquire only"},
  };
  for (const auto& test : refused) {
    try {
      CCommandLine::Parse(test.arguments);
      ADD_FAILURE() << "accepted: " << test.arguments.back();
    } catch (const CHostError& error) {
      EXPECT_EQ(error.Code(), EExitCode::Usage);
      EXPECT_NE(std::string(error.what()).find(test.message), std::string::npos) << error.what();
    }
  }
}
