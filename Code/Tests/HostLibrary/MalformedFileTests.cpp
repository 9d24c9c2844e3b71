// Files that Load refuses: a negative result, an empty tree (also when a tree was loaded before), no
// factory called, the file left as it was, and a message that names the file, the place and the fault.
#include <filesystem>
#include <string>
#include <vector>

#include "HostLibraryTestSupport.h"

namespace {

// How the path bad.json is set up before Load is called on it. Write puts the row's bytes there,
// Missing creates nothing (the folder is fresh per test, so no such file exists), and Folder makes
// a directory of that name, so that the path exists but cannot be read as a file.
enum class EPrepare { Write, Missing, Folder };

// One refused input and what Load must answer to it. The message is searched for place and problem
// separately, so either may be a fragment, and the wording between them is left open.
struct SMalformedCase {
  // Becomes the last part of the test's name, so it must be unique among the rows and made of
  // letters, digits and underscores.
  const char* name;
  EPrepare prepare;
  std::string text;     // the file's bytes (EPrepare::Write)
  HRESULT result;
  std::string place;    // found in the message
  std::string problem;  // found in the message
};

// The argument is pasted between the brackets unchecked. It may hold several objects separated by
// commas or something that is no object at all: Top("5") gives "systems": [5].
std::string Top(const std::string& systems) {
  return R"({"format": "RtQorConfiguration", "version": 1, "systems": [)" + systems + "]}";
}

// A system of driver A with the given fields after its codes.
std::string System(const std::string& fields) {
  // The comma is added only when fields follow, because a trailing comma would make the text
  // invalid JSON and hide the fault a row is about. Rows that need a wrong driver, kind, type or
  // id spell out the whole object instead.
  return std::string(R"({"driver": ")") + kDriverA + R"(", "kind": 16, "type": 1, "id": 1)" +
         (fields.empty() ? "" : ", " + fields) + "}";
}

// A system holding one module holding one packet with the given fields (placed at
// /systems/0/children/0/children/0).
std::string Packet(const std::string& fields) {
  // The three nodes carry ids 1, 2 and 3, so the check for repeated ids stays quiet. The fields
  // follow a comma and therefore must not be empty. The closing text ends the packet, its array,
  // the module and its array, and System closes the rest.
  return Top(System(R"("children": [{"kind": 33, "type": 1, "id": 2, "children": [{"kind": 48, "type": 1, "id": 3, )" +
                    fields + "}]}]"));
}

// Nodes nested below one system, levels deep.
std::string NestedNodes(int levels) {
  // Built from the innermost node outwards: each pass wraps the text so far as the only child of a
  // new module. Ids run from 2 to levels + 1, since the system has id 1. For levels = 2 the first
  // pass writes id 3 and the second puts it inside id 2.
  std::string inner;
  for (int level = levels; level >= 1; --level) {
    inner = R"({"kind": 33, "type": 1, "id": )" + std::to_string(level + 1) +
            (inner.empty() ? "" : R"(, "children": [)" + inner + "]") + "}";
  }
  return Top(System(R"("children": [)" + inner + "]"));
}

// The JSON pointer to the node that Packet builds. It has to change together with the nesting
// there, and the save test at the end relies on it too.
const char* const kPacket = "/systems/0/children/0/children/0";

// Each row is meant to fail for the one fault it is named after. The helpers supply the correct
// surroundings, and only the part under test is wrong.
std::vector<SMalformedCase> Cases() {
  const std::string p = kPacket;
  const std::string deepArray = std::string(100000, '[') + std::string(100000, ']');
  // Number rows sit just past a limit: 65536 for 16 bits, 4294967296 for 32 bits. A value such as
  // 1.0 is refused as well, because an integer has to be written as one. NestedNodes(33) exceeds
  // 32 levels whether or not the system is counted. In IdUsedTwice the later node is the one
  // reported, with the earlier one named in brackets.
  return {
      {"Missing", EPrepare::Missing, "", QOR_E_FILE, "", "there is no such file"},
      {"Folder", EPrepare::Folder, "", QOR_E_FILE, "", "cannot be read"},
      {"Empty", EPrepare::Write, "", QOR_E_FORMAT, "line 1, column 1", "not JSON"},
      {"Truncated", EPrepare::Write, "{\"format\": \"RtQorConfiguration\",\n\"version\": 1,\n\"systems\": [", QOR_E_FORMAT,
       "line 3", "not JSON"},
      {"NotUtf8", EPrepare::Write, Top(System("\"name\": \"Gr\xFF\xFE\"")), QOR_E_FORMAT, "line 1", "UTF-8"},
      {"NumberBeyondDouble", EPrepare::Write, "{\"format\": \"RtQorConfiguration\",\n\"version\": 1, \"x\": 1e400}",
       QOR_E_FORMAT, "line 2", "number overflow"},
      {"NestedTooDeep", EPrepare::Write, "{\"format\": \"RtQorConfiguration\", \"version\": 1,\n\"x\": " + deepArray + "}",
       QOR_E_FORMAT, "line 2, column 261", "nested deeper than 256 levels"},
      {"TopIsNoObject", EPrepare::Write, "[]", QOR_E_FORMAT, "at the top", "must be an object"},
      {"FormatMissing", EPrepare::Write, R"({"version": 1})", QOR_E_FORMAT, "/format", "is missing"},
      {"FormatWrong", EPrepare::Write, R"({"format": "Other", "version": 1})", QOR_E_FORMAT, "/format",
       "must be \"RtQorConfiguration\", found \"Other\""},
      {"VersionWrong", EPrepare::Write, R"({"format": "RtQorConfiguration", "version": 2})", QOR_E_FORMAT, "/version",
       "must be 1, found 2"},
      {"SystemsNoArray", EPrepare::Write, R"({"format": "RtQorConfiguration", "version": 1, "systems": {}})",
       QOR_E_FORMAT, "/systems", "must be an array of systems, found an object"},
      {"SystemNoObject", EPrepare::Write, Top("5"), QOR_E_FORMAT, "/systems/0", "must be an object (a node), found 5"},
      {"DriverMissing", EPrepare::Write, Top(R"({"kind": 16, "type": 1, "id": 1})"), QOR_E_FORMAT, "/systems/0/driver",
       "is missing"},
      {"DriverNoString", EPrepare::Write, Top(R"({"driver": 7, "kind": 16, "type": 1, "id": 1})"), QOR_E_FORMAT,
       "/systems/0/driver", "must be a string, found 7"},
      {"KindMissing", EPrepare::Write, Top(std::string(R"({"driver": ")") + kDriverA + R"(", "type": 1, "id": 1})"),
       QOR_E_FORMAT, "/systems/0/kind", "is missing (an integer from 0 to 65535)"},
      {"KindText", EPrepare::Write, Top(std::string(R"({"driver": ")") + kDriverA + R"(", "kind": "16", "type": 1, "id": 1})"),
       QOR_E_FORMAT, "/systems/0/kind", "must be an integer from 0 to 65535, found \"16\""},
      {"TypeTooLarge", EPrepare::Write,
       Top(std::string(R"({"driver": ")") + kDriverA + R"(", "kind": 16, "type": 65536, "id": 1})"), QOR_E_FORMAT,
       "/systems/0/type", "must be an integer from 0 to 65535, found 65536"},
      {"TypeNegative", EPrepare::Write, Top(std::string(R"({"driver": ")") + kDriverA + R"(", "kind": 16, "type": -1, "id": 1})"),
       QOR_E_FORMAT, "/systems/0/type", "found -1"},
      {"TypeWithFraction", EPrepare::Write,
       Top(std::string(R"({"driver": ")") + kDriverA + R"(", "kind": 16, "type": 1.0, "id": 1})"), QOR_E_FORMAT,
       "/systems/0/type", "found 1.0"},
      {"IdZero", EPrepare::Write, Top(std::string(R"({"driver": ")") + kDriverA + R"(", "kind": 16, "type": 1, "id": 0})"),
       QOR_E_FORMAT, "/systems/0/id", "must be an integer from 1 to 4294967295, found 0"},
      {"IdBeyond32Bits", EPrepare::Write,
       Top(std::string(R"({"driver": ")") + kDriverA + R"(", "kind": 16, "type": 1, "id": 4294967296})"), QOR_E_FORMAT,
       "/systems/0/id", "found 4294967296"},
      // Identifiers are unique across drivers: the clash is with another driver's system.
      {"IdUsedTwice", EPrepare::Write,
       Top(std::string(R"({"driver": ")") + kDriverB + R"(", "kind": 16, "type": 7, "id": 1}, )" + System("")),
       QOR_E_FORMAT, "/systems/1/id", "id 1 is used twice (also at /systems/0/id)"},
      {"NameNoString", EPrepare::Write, Top(System(R"("name": 5)")), QOR_E_FORMAT, "/systems/0/name",
       "must be a string, found 5"},
      {"ActiveNoBoolean", EPrepare::Write, Top(System(R"("active": "yes")")), QOR_E_FORMAT, "/systems/0/active",
       "must be a boolean (true or false), found \"yes\""},
      {"ValidNoBoolean", EPrepare::Write, Top(System(R"("valid": 1)")), QOR_E_FORMAT, "/systems/0/valid",
       "must be a boolean (true or false), found 1"},
      {"SampleRateNegative", EPrepare::Write, Top(System(R"("sampleRate": -1)")), QOR_E_FORMAT, "/systems/0/sampleRate",
       "must be a finite number not below 0, found -1"},
      {"SampleRateText", EPrepare::Write, Top(System(R"("sampleRate": "fast")")), QOR_E_FORMAT, "/systems/0/sampleRate",
       "found \"fast\""},
      {"ParametersNoObject", EPrepare::Write, Top(System(R"("parameters": [1])")), QOR_E_FORMAT, "/systems/0/parameters",
       "must be an object, found an array"},
      {"ParameterNull", EPrepare::Write, Top(System(R"("parameters": {"gain": null})")), QOR_E_FORMAT,
       "/systems/0/parameters/gain", "must be a number, a boolean or a string, found null"},
      // The name holds "/" and "~", which a JSON pointer escapes.
      {"ParameterObject", EPrepare::Write, Top(System(R"("parameters": {"a/b~c": {}})")), QOR_E_FORMAT,
       "/systems/0/parameters/a~1b~0c", "found an object"},
      {"ChildrenNoArray", EPrepare::Write, Top(System(R"("children": {})")), QOR_E_FORMAT, "/systems/0/children",
       "must be an array of nodes"},
      {"ChildNoObject", EPrepare::Write, Top(System(R"("children": ["module"])")), QOR_E_FORMAT,
       "/systems/0/children/0", "must be an object (a node), found \"module\""},
      {"NodesNestedTooDeep", EPrepare::Write, NestedNodes(33), QOR_E_FORMAT, "/children", "nested deeper than 32 levels"},
      {"DataFormatNoObject", EPrepare::Write, Packet(R"("dataFormat": 10)"), QOR_E_FORMAT, p + "/dataFormat",
       "must be an object, found 10"},
      {"DataTypeUnknown", EPrepare::Write, Packet(R"("dataFormat": {"dataType": 4})"), QOR_E_FORMAT,
       p + "/dataFormat/dataType", "must be 0, 3 or 10, found 4"},
      {"NoValueOddDigits", EPrepare::Write, Packet(R"("dataFormat": {"noValue": "ABC"})"), QOR_E_FORMAT,
       p + "/dataFormat/noValue", "must be a string of up to 8 bytes in hex digits, found \"ABC\""},
      {"NoValueNoHex", EPrepare::Write, Packet(R"("dataFormat": {"noValue": "GG"})"), QOR_E_FORMAT,
       p + "/dataFormat/noValue", "found \"GG\""},
      {"NoValueNineBytes", EPrepare::Write, Packet(R"("dataFormat": {"noValue": "000102030405060708"})"), QOR_E_FORMAT,
       p + "/dataFormat/noValue", "up to 8 bytes"},
      {"SensorModeNegative", EPrepare::Write, Packet(R"("dataFormat": {"sensorMode": -1})"), QOR_E_FORMAT,
       p + "/dataFormat/sensorMode", "must be an integer from 0 to 4294967295, found -1"},
      {"MinimumText", EPrepare::Write, Packet(R"("dataFormat": {"minimum": "low"})"), QOR_E_FORMAT,
       p + "/dataFormat/minimum", "must be a finite number, found \"low\""},
      {"UnitNoString", EPrepare::Write, Packet(R"("dataFormat": {"unit": 3})"), QOR_E_FORMAT, p + "/dataFormat/unit",
       "must be a string, found 3"},
      {"DataDirectionTooLarge", EPrepare::Write, Packet(R"("dataDirection": 65536)"), QOR_E_FORMAT, p + "/dataDirection",
       "must be an integer from 0 to 65535, found 65536"},
      {"BusFormatNegative", EPrepare::Write, Packet(R"("busFormat": -1)"), QOR_E_FORMAT, p + "/busFormat", "found -1"},
      {"DataLengthWithFraction", EPrepare::Write, Packet(R"("dataLength": 1.5)"), QOR_E_FORMAT, p + "/dataLength",
       "must be an integer from 0 to 4294967295, found 1.5"},
      // Another driver's systems are checked as well: the file as a whole is refused.
      {"FaultInOtherDriver", EPrepare::Write,
       Top(System("") + std::string(R"(, {"driver": ")") + kDriverB + R"(", "kind": 16, "type": 7, "id": 5, "name": false})"),
       QOR_E_FORMAT, "/systems/1/name", "must be a string, found false"},
  };
}

// The parameter interface is added to the ordinary fixture, so every row runs with its own folder,
// reset seams and an empty call log.
class MalformedFileTest : public HostLibraryTest, public ::testing::WithParamInterface<SMalformedCase> {};

TEST_P(MalformedFileTest, IsRefusedWithAnEmptyTreeAndAMessage) {
  const SMalformedCase& c = GetParam();
  // A tree loaded before: the refused load must not leave it, nor a part of the new one.
  Write("good.json", Top(System(R"("children": [{"kind": 33, "type": 1, "id": 2}])")));
  CTestConfiguration configuration;
  MustLoad(configuration, "good.json", kDriverA);
  // Shows that there is a tree to lose; without it the later count of 0 would prove nothing.
  ASSERT_EQ(configuration.GetChildNodeCount(), 1);
  // Loading the good file ran the factories. Their entries have to go, so that whatever the log
  // holds afterwards comes from the refused load.
  CallLog().clear();

  // Nothing has used the name bad.json so far, which is why the Missing case needs no action.
  switch (c.prepare) {
    case EPrepare::Write:
      Write("bad.json", c.text);
      break;
    case EPrepare::Folder:
      std::filesystem::create_directory(File("bad.json"));
      break;
    case EPrepare::Missing:
      break;
  }
  EXPECT_EQ(configuration.Load(FileText("bad.json").c_str(), Q(kDriverA).c_str()), c.result);
  EXPECT_EQ(configuration.GetChildNodeCount(), 0);
  // The whole file has to be checked before the first node is made. FaultInOtherDriver depends on
  // this: its first system is correct and belongs to the driver being loaded, and the fault comes
  // only in the second.
  EXPECT_EQ(CallLog(), std::vector<std::string>{}) << "a factory ran for a refused file";
  // The other two preparations leave no file whose bytes could be compared.
  if (c.prepare == EPrepare::Write) {
    EXPECT_EQ(Read("bad.json"), c.text);
  }

  const std::string message = U8(configuration.GetLastMessage());
  // The path goes through the same conversions as the one handed to Load, so both sides are
  // spelled alike.
  EXPECT_NE(message.find(U8(FileText("bad.json").c_str())), std::string::npos) << message;
  EXPECT_NE(message.find(c.place), std::string::npos) << message;
  EXPECT_NE(message.find(c.problem), std::string::npos) << message;
}

// The lambda names each test after its row instead of its index, so inserting a row does not
// rename the ones after it.
INSTANTIATE_TEST_SUITE_P(Cases, MalformedFileTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SMalformedCase>& info) { return std::string(info.param.name); });

// A separate fixture without a parameter, because TEST_F supplies none.
class MalformedFileSaveTest : public HostLibraryTest {};

// After a refused load the tree is empty, but the refused file is not replaced by it.
TEST_F(MalformedFileSaveTest, SavingOverARefusedFileIsRefusedAndLeavesIt) {
  // Valid JSON with its fault deep in the tree, so the message of Save can be checked for the
  // exact place.
  const std::string bad = Packet(R"("dataFormat": {"dataType": 4})");
  Write("bad.json", bad);
  CTestConfiguration configuration;
  // Only the sign matters here; the DataTypeUnknown row checks the exact code for the same text.
  ASSERT_LT(configuration.Load(FileText("bad.json").c_str(), Q(kDriverA).c_str()), 0);
  // Save answers with the code of the refused load. Writing here would replace the user's file
  // with an empty configuration.
  EXPECT_EQ(configuration.Save(FileText("bad.json").c_str()), QOR_E_FORMAT);
  EXPECT_EQ(Read("bad.json"), bad);
  const std::string message = U8(configuration.GetLastMessage());
  EXPECT_NE(message.find("not saved"), std::string::npos) << message;
  // The message has to repeat where the fault lies and not merely say that saving was refused, so
  // the reader knows what to correct in the file.
  EXPECT_NE(message.find(std::string(kPacket) + "/dataFormat/dataType"), std::string::npos) << message;
}

}  // namespace
