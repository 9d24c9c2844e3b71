// Loading and saving configuration files: several drivers in one file, round trips, identifiers,
// failed saves and files changed behind the library's back.
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "HostLibraryTestSupport.h"

namespace {

using json = nlohmann::ordered_json;

// The fixture puts the one system of kDriverA between two systems of kDriverB, so a save that
// moved or dropped a foreign system shows up at index 0 or 2. Fields such as vendorField, note,
// extra and precision are there to be carried through a save. The identifiers are 1 to 4 for
// driver A and 10, 11 and 20 for driver B, so 20 is the highest in the file. Several tests rely on
// these positions and numbers, so change them together.
std::string TwoDriverFile() {
  return std::string(R"({
  "format": "RtQorConfiguration",
  "version": 1,
  "comment": {"kept": [1, 2.5, "x", null]},
  "systems": [
    {"driver": ")") + kDriverB + R"(", "kind": 16, "type": 7, "id": 10, "name": "Other", "vendorField": 42,
     "children": [{"kind": 33, "type": 5, "id": 11, "name": "Other module", "custom": null}]},
    {"driver": ")" + kDriverA + R"(", "kind": 16, "type": 1, "id": 1, "name": "Demo system", "active": true,
     "valid": true, "sampleRate": 0.0, "parameters": {}, "note": "system note",
     "children": [
       {"kind": 33, "type": 1, "id": 2, "name": "Periodic signals", "extra": [1, 2],
        "children": [
          {"kind": 48, "type": 3, "id": 3, "name": "Sawtooth-1", "sampleRate": 100.0,
           "dataFormat": {"dataType": 10, "noValue": "FFFFFFFFFFFFFF7F", "sensorMode": 0, "minimum": 0.0,
                          "maximum": 5.0, "unit": "V", "precision": 3},
           "dataDirection": 1, "busFormat": 0, "dataLength": 0,
           "parameters": {"gain": 0.01, "count": 30, "enabled": true, "label": "first"}},
          {"kind": 48, "type": 1, "id": 4, "name": "Rectangle-1", "active": false, "sampleRate": 20}
        ]}
     ]},
    {"driver": ")" + kDriverB + R"(", "kind": 16, "type": 8, "id": 20, "name": "Other 2"}
  ]
})";
}

// A valid configuration without systems, for tests that build their tree in code but still have to
// load a file first so that the configuration knows its driver.
std::string EmptyFile() { return R"({"format": "RtQorConfiguration", "version": 1, "systems": []})"; }

// The cast is unchecked, so the node at this index must really be a CQorNode. The tests
// dereference the result at once, which means the index must exist in the tree as it was built,
// not as it stands in the file.
CQorNode* Child(CNode& node, uint16_t index) { return static_cast<CQorNode*>(node.GetChildNode(index)); }

// A failing ASSERT in this void helper returns from the helper only. The calling test is marked as
// failed but goes on with its next statement.
void SetR8(CQorNode& node, const char* name, double value) {
  VARIANT v{};
  v.vt = VT_R8;
  v.dblVal = value;
  ASSERT_EQ(node.WriteParameter(Q(name).c_str(), &v), S_OK) << name;
}

}  // namespace

// Adds nothing to HostLibraryTest; it only gives these tests a suite name of their own.
class ConfigurationFileTest : public HostLibraryTest {};

// Follows one file through load, change, save and reload. The first half pins down which factory
// calls and node properties a load yields, the second compares the saved JSON with the text it
// came from, and the last step loads the result into a second configuration.
TEST_F(ConfigurationFileTest, LoadBuildsOnlyItsDriverAndSaveKeepsOtherDriversAndUnknownFields) {
  Write("config.json", TwoDriverFile());
  CTestConfiguration configuration;
  MustLoad(configuration, "config.json", kDriverA);

  // Every node of the driver built through the factories with its stored codes; LoadParameters in
  // pre-order, each call seeing the whole tree (configuration + 4 nodes).
  EXPECT_EQ(CallLog(), (std::vector<std::string>{"system 16/1", "module 33/1", "packet 48/3", "packet 48/1",
                                                 "params 1 nodes=5", "params 2 nodes=5", "params 3 nodes=5",
                                                 "params 4 nodes=5"}));
  // The file has three systems, but only the one tagged with kDriverA becomes a node.
  ASSERT_EQ(configuration.GetChildNodeCount(), 1);
  // Doubles are compared as their bit patterns: 4059000000000000 is 100.0, 4034000000000000 is
  // 20.0 (stored in the file as the integer 20) and 3F847AE147AE147B is 0.01. Nodes without an
  // active or valid field show 1 for both. A dataLength of 0 in the file shows as length=8, as
  // does a packet without that field. The parameter count is described twice, as the double 30 and
  // as the integer 30.
  EXPECT_EQ(Describe(configuration),
            "id=1 kind=16 type=1 nodeType=16 name=\"Demo system\" active=1 valid=1 rate=0000000000000000\n"
            "  id=2 kind=33 type=1 nodeType=33 name=\"Periodic signals\" active=1 valid=1 rate=0000000000000000\n"
            "    id=3 kind=48 type=3 nodeType=48 name=\"Sawtooth-1\" active=1 valid=1 rate=4059000000000000"
            " gain:r8=3F847AE147AE147B count:r8=403E000000000000 count:ui2=30 enabled:bool=-1 label:bstr=\"first\""
            " dataType=10 noValue=FFFFFFFFFFFFFF7F sensor=0 min=0000000000000000 max=4014000000000000 unit=\"V\""
            " direction=1 bus=0 length=8\n"
            "    id=4 kind=48 type=1 nodeType=48 name=\"Rectangle-1\" active=0 valid=1 rate=4034000000000000"
            " dataType=10 noValue= sensor=0 min=0000000000000000 max=0000000000000000 unit=\"\" direction=1 bus=0"
            " length=8\n");
  // Steps from system 1 through module 2 to packet 3. The text above shows the parameter as
  // described; this checks that the stored gain also reached the member of the packet object.
  auto* packet = static_cast<CTestPacket*>(Child(*Child(*Child(configuration, 0), 0), 0));
  EXPECT_EQ(packet->m_gain, 0.01);

  // Change the tree, save, and look at the file.
  CQorNode* module = Child(*Child(configuration, 0), 0);
  ASSERT_EQ(Child(*module, 1)->SetName(QOR_TEXT("Rectangle-X")), S_OK);
  // A third packet beside identifiers 3 and 4, so the saved module must list three children.
  ASSERT_NE(module->AddChildNode(48, 2), nullptr);
  ASSERT_EQ(configuration.Save(FileText("config.json").c_str()), S_OK) << U8(configuration.GetLastMessage());

  // Parsed from the fixture text and not from the file, because the save has already replaced the
  // file's content.
  const json before = json::parse(TwoDriverFile());
  const json after = json::parse(Read("config.json"));
  EXPECT_EQ(after["comment"], before["comment"]);
  ASSERT_EQ(after["systems"].size(), 3u);
  // An ordered_json object compares its keys in their stored order, so this equality also fails
  // when a save only shuffles the fields of a foreign system.
  EXPECT_EQ(after["systems"][0], before["systems"][0]);
  EXPECT_EQ(after["systems"][2], before["systems"][2]);
  // Driver A's system keeps index 1, between the two foreign ones.
  const json& ours = after["systems"][1];
  EXPECT_EQ(ours["driver"], kDriverA);
  EXPECT_EQ(ours["note"], "system note");
  EXPECT_EQ(ours["children"][0]["extra"], json::parse("[1, 2]"));
  // The precision is not part of the Describe text, so only this check notices when rewriting
  // dataFormat loses a field inside it.
  EXPECT_EQ(ours["children"][0]["children"][0]["dataFormat"]["precision"], 3);
  EXPECT_EQ(ours["children"][0]["children"][1]["name"], "Rectangle-X");
  EXPECT_EQ(ours["children"][0]["children"].size(), 3u);

  // Loading the saved file gives the changed tree exactly.
  const std::string described = Describe(configuration);
  // The first configuration is still alive here. The second load can succeed because the save has
  // ended the first one's hold on the file.
  CTestConfiguration reloaded;
  MustLoad(reloaded, "config.json", kDriverA);
  EXPECT_EQ(Describe(reloaded), described);
}

// Builds a tree in code with awkward values in every packet, saves it, loads it into a second
// configuration and compares the two descriptions. A second save from the reloaded tree must then
// give the same bytes, which shows that nothing drifts from one round to the next.
TEST_F(ConfigurationFileTest, RoundTripReproducesEveryPropertyAndParameterBitExactly) {
  Write("config.json", EmptyFile());
  CTestConfiguration configuration;
  MustLoad(configuration, "config.json", kDriverA);

  // Values that show up a lossy conversion to decimal text. 5e-324 is the smallest subnormal
  // double and 2.2250738585072014e-308 the smallest normal one, -0.0 differs from 0.0 in its sign
  // bit alone, and 9007199254740993.0 lies between two doubles, so the compiler already rounds it.
  // Each of the twelve values gets a packet of its own.
  const double tricky[] = {0.1,
                           1.0 / 3.0,
                           5e-324,
                           2.2250738585072014e-308,
                           std::numeric_limits<double>::max(),
                           -0.0,
                           1e23,
                           0.30000000000000004,
                           9007199254740993.0,
                           8.98846567431158e307,
                           -123456.789e-17,
                           4.35};
  CQorNode* system = configuration.AddSystem(16, 1);
  ASSERT_NE(system, nullptr);
  // Non-ASCII, a pair beyond U+FFFF, and characters that JSON escapes.
  ASSERT_EQ(system->SetName(Q(u8"Système \"😀\" \\ /\t").c_str()), S_OK);
  ASSERT_EQ(system->SetSampleRate(1e-3, ET_RATE_UNIT_PER_SECOND), S_OK);
  CQorNode* module = system->AddChildNode(33, 2);
  ASSERT_NE(module, nullptr);
  // The module is switched off and marked invalid so that both flags differ from the 1 that nodes
  // without these fields get on loading; a save that left them out would be noticed.
  module->SetActive(FALSE);
  module->SetValid(FALSE);
  const ET_DATA_TYPE types[] = {ET_DATA_TYPE_UINT8, ET_DATA_TYPE_UINT16, ET_DATA_TYPE_DOUBLE};
  for (std::size_t i = 0; i < sizeof tricky / sizeof tricky[0]; ++i) {
    // Packet types 1, 2 and 3 take turns and i % 3 also picks the data type, so each pairing
    // occurs four times in the twelve packets.
    auto* packet = static_cast<CPacket*>(module->AddChildNode(48, static_cast<uint16_t>(1 + i % 3)));
    ASSERT_NE(packet, nullptr);
    const unsigned char noValue[8] = {0xFF, 0x00, 0x7F, 0x80, 0x01, 0xFE, 0x10, 0xAB};
    // The length i % 9 runs through 0 to 8 bytes of noValue, from none to the whole array. The
    // limits are the value and its negative, so packet 0 gets a minimum of 0.1 and a maximum of
    // -0.1, and the test relies on SetDataFormat taking limits in that order too.
    ASSERT_EQ(packet->SetDataFormat(types[i % 3], noValue, static_cast<uint16_t>(i % 9),
                                    i % 2 ? ET_SENSOR_MODE_DIGITAL : ET_SENSOR_MODE_ANALOG, tricky[i],
                                    -tricky[i], Q(u8"µV/√Hz").c_str()),
              S_OK);
    // The absolute value is taken because two entries of the table carry a minus sign, -0.0 and
    // -123456.789e-17, and the rate is to be passed without one.
    ASSERT_EQ(packet->SetSampleRate(std::fabs(tricky[i]), ET_RATE_UNIT_PER_SECOND), S_OK);
    packet->SetDataDirection(static_cast<uint16_t>(i % 4));
    // Runs from 250 to 261, so the values cross 255 and a bus format cut to one byte would not
    // survive the comparison.
    packet->SetBusFormat(static_cast<uint16_t>(250 + i));
    // Odd packets pass 0 and even ones an explicit length, for example 22 for i = 2, so both forms
    // go through the file.
    packet->SetDataLength(i % 2 ? 0 : static_cast<uint32_t>(20 + i));
    SetR8(*packet, "gain", tricky[i]);
    VARIANT v{};
    v.vt = VT_UI2;
    // Packet 0 carries 65535, the largest value a VT_UI2 can hold; the others carry their index.
    v.uiVal = static_cast<USHORT>(i == 0 ? 65535 : i);
    ASSERT_EQ(packet->WriteParameter(QOR_TEXT("count"), &v), S_OK);
    v.vt = VT_BOOL;
    v.boolVal = i % 2 ? VARIANT_TRUE : VARIANT_FALSE;
    ASSERT_EQ(packet->WriteParameter(QOR_TEXT("enabled"), &v), S_OK);
    const QorText label = Q(u8"label \"" + std::to_string(i) + u8"\" ∑ 😀");
    v.vt = VT_BSTR;
    // The VARIANT only borrows the buffer of label, so label has to outlive the call and v must
    // not be cleared afterwards. The const_cast is there because bstrVal is a pointer to non-const
    // characters.
    v.bstrVal = const_cast<WCHAR*>(label.c_str());
    ASSERT_EQ(packet->WriteParameter(QOR_TEXT("label"), &v), S_OK);
  }
  ASSERT_EQ(configuration.Save(FileText("config.json").c_str()), S_OK) << U8(configuration.GetLastMessage());
  // Kept now, because the second save goes to the same file name and would overwrite what it is
  // compared with.
  const std::string firstSave = Read("config.json");

  CTestConfiguration reloaded;
  MustLoad(reloaded, "config.json", kDriverA);
  EXPECT_EQ(Describe(reloaded), Describe(configuration));
  // Parameter types survive: a VT_UI2 value stays an integer, a whole VT_R8 value stays a double.
  const json saved = json::parse(firstSave);
  const json& firstPacket = saved["systems"][0]["children"][0]["children"][0];
  EXPECT_TRUE(firstPacket["parameters"]["count"].is_number_unsigned());
  // Child 4 holds the largest finite double, which has no fractional part. Written as a plain
  // integer it would come back as another JSON number type.
  EXPECT_TRUE(saved["systems"][0]["children"][0]["children"][4]["parameters"]["gain"].is_number_float());

  // Saving what was loaded, unchanged, writes the same bytes.
  ASSERT_EQ(reloaded.Save(FileText("config.json").c_str()), S_OK);
  EXPECT_EQ(Read("config.json"), firstSave);
}

// UTF-8 has no encoding for a lone surrogate, so this name cannot make the round trip unchanged.
// The test fixes what happens instead: the save succeeds and each lone unit turns into one U+FFFD,
// while the letters around it stay.
TEST_F(ConfigurationFileTest, UnpairedSurrogateInANameIsWrittenAsReplacementCharacter) {
  Write("config.json", EmptyFile());
  CTestConfiguration configuration;
  MustLoad(configuration, "config.json", kDriverA);
  CQorNode* system = configuration.AddSystem(16, 1);
  ASSERT_NE(system, nullptr);
  // 0xD800 is a high surrogate followed by B instead of a low one, and 0xDC00 is a low surrogate
  // that follows B instead of a high one, so both ways of being unpaired occur.
  const WCHAR name[] = {'A', static_cast<WCHAR>(0xD800), 'B', static_cast<WCHAR>(0xDC00), 0};
  ASSERT_EQ(system->SetName(name), S_OK);
  ASSERT_EQ(configuration.Save(FileText("config.json").c_str()), S_OK) << U8(configuration.GetLastMessage());
  EXPECT_NE(Read("config.json").find(u8"A\uFFFDB\uFFFD"), std::string::npos);

  CTestConfiguration reloaded;
  MustLoad(reloaded, "config.json", kDriverA);
  const WCHAR expected[] = {'A', static_cast<WCHAR>(0xFFFD), 'B', static_cast<WCHAR>(0xFFFD), 0};
  // The comparison is with the replaced text, since the reloaded name differs from the one that
  // was set. Both sides are wrapped in QorText so that characters are compared and not pointers.
  EXPECT_EQ(QorText(reloaded.GetChildNode(0)->GetName()), QorText(expected));
}

// Identifiers have to be unique in the whole file although a configuration builds nodes for one
// driver only. The test collects all identifiers known so far in a set and checks new ones against
// it, first after the load and again after a save and a reload.
TEST_F(ConfigurationFileTest, IdentifiersAreUniqueAcrossDriversAndKeptByTheFile) {
  Write("config.json", TwoDriverFile());
  CTestConfiguration configuration;
  MustLoad(configuration, "config.json", kDriverA);

  // New nodes take identifiers above every one in the file, the other driver's (up to 20) included.
  std::set<uint32_t> ids = {1, 2, 3, 4, 10, 11, 20};
  CQorNode* system = configuration.AddSystem(16, 1);
  ASSERT_NE(system, nullptr);
  // One system, three modules and four packets in each module make sixteen new nodes. The packets
  // go in without a check, and the loop below tests each pointer before using it.
  std::vector<CNode*> added = {system};
  for (int m = 0; m < 3; ++m) {
    CQorNode* module = system->AddChildNode(33, 1);
    ASSERT_NE(module, nullptr);
    added.push_back(module);
    for (int p = 0; p < 4; ++p) added.push_back(module->AddChildNode(48, 1));
  }
  for (CNode* node : added) {
    ASSERT_NE(node, nullptr);
    EXPECT_GT(node->GetId(), 20u);
    // insert reports false in second when the identifier is already in the set, so this catches a
    // clash with the file as well as one between two new nodes.
    EXPECT_TRUE(ids.insert(node->GetId()).second) << "identifier " << node->GetId() << " given twice";
  }
  ASSERT_EQ(configuration.Save(FileText("config.json").c_str()), S_OK) << U8(configuration.GetLastMessage());

  CTestConfiguration reloaded;
  MustLoad(reloaded, "config.json", kDriverA);
  EXPECT_EQ(Describe(reloaded), Describe(configuration));
  // Identifiers handed out after the reload stay above the saved ones.
  CQorNode* later = reloaded.AddSystem(16, 1);
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(ids.count(later->GetId()), 0u);
  // A std::set is sorted, so rbegin is the highest identifier given out so far.
  EXPECT_GT(later->GetId(), *ids.rbegin());
}

// Covers a factory that returns no node at each of the three levels: system 16/5, module 33/9 and
// packet 48/99. The tree closes up over these gaps while the file must not, so a node's index in
// the tree and its index in the file differ from here on.
TEST_F(ConfigurationFileTest, NullChildrenAreSkippedWithTheirSubtreeAndKeptInTheirPlaces) {
  Write("config.json", std::string(R"({"format": "RtQorConfiguration", "version": 1, "systems": [
    {"driver": ")") + kDriverA + R"(", "kind": 16, "type": 5, "id": 90, "name": "Unknown system",
     "children": [{"kind": 33, "type": 1, "id": 91}]},
    {"driver": ")" + kDriverA + R"(", "kind": 16, "type": 1, "id": 1, "children": [
      {"kind": 33, "type": 1, "id": 2, "children": [
        {"kind": 48, "type": 1, "id": 3},
        {"kind": 48, "type": 99, "id": 4, "name": "unknown packet"},
        {"kind": 48, "type": 2, "id": 5}]},
      {"kind": 33, "type": 9, "id": 6, "name": "unknown module", "children": [
        {"kind": 48, "type": 1, "id": 7}, {"kind": 48, "type": 2, "id": 8}]},
      {"kind": 7, "type": 2, "id": 9}]}]})");
  CTestConfiguration configuration;
  MustLoad(configuration, "config.json", kDriverA);
  // No factory is asked for the children of a skipped node; LoadParameters runs on built nodes only.
  EXPECT_EQ(CallLog(), (std::vector<std::string>{"system 16/5", "system 16/1", "module 33/1", "packet 48/1",
                                                 "packet 48/99", "packet 48/2", "module 33/9", "module 7/2",
                                                 "params 1 nodes=6", "params 2 nodes=6", "params 3 nodes=6",
                                                 "params 5 nodes=6", "params 9 nodes=6"}));
  ASSERT_EQ(configuration.GetChildNodeCount(), 1);
  CNode* system = configuration.GetChildNode(0);
  ASSERT_EQ(system->GetChildNodeCount(), 2);
  // Module 6 was skipped, so the node with identifier 9 is child 1 in the tree although it stands
  // at index 2 in the file.
  EXPECT_EQ(system->GetChildNode(1)->GetId(), 9u);
  EXPECT_EQ(system->GetChildNode(0)->GetChildNodeCount(), 2);

  // What no factory created goes back into the file where it was.
  const json before = json::parse(Read("config.json"));
  ASSERT_EQ(configuration.Save(FileText("config.json").c_str()), S_OK) << U8(configuration.GetLastMessage());
  const json after = json::parse(Read("config.json"));
  EXPECT_EQ(after["systems"][0], before["systems"][0]);
  const json& children = after["systems"][1]["children"];
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[1], before["systems"][1]["children"][1]);
  EXPECT_EQ(children[0]["children"][1], before["systems"][1]["children"][0]["children"][1]);
  // Packet 5 is child 1 of its module in the tree but goes back to index 2, behind the unknown
  // packet 4.
  EXPECT_EQ(children[0]["children"][2]["id"], 5);
}

// One way in which a save must fail. The table further down holds the cases, and the test body is
// the same for each of them.
struct SFailedSaveCase {
  const char* what;
  // Called after the load with the path of config.json. A plain function pointer is enough because
  // the lambdas capture nothing; a case that needs another file finds the folder through
  // parent_path.
  void (*spoil)(const std::filesystem::path& file);
  const char* target;  // the file name saved to
  HRESULT expected;
};

// Takes WithParamInterface and not TestWithParam, because HostLibraryTest already brings the gtest
// base class and a second one would make it ambiguous.
class FailedSaveTest : public HostLibraryTest, public ::testing::WithParamInterface<SFailedSaveCase> {};

// Whatever the reason for the failure, three things must hold afterwards: config.json has the
// bytes it had before the save, the message names the target, and the tree can still be saved
// under another name.
TEST_P(FailedSaveTest, LeavesTheOldFileAsItWas) {
  const SFailedSaveCase& c = GetParam();
  Write("config.json", TwoDriverFile());
  CTestConfiguration configuration;
  MustLoad(configuration, "config.json", kDriverA);
  ASSERT_NE(configuration.AddSystem(16, 1), nullptr);
  c.spoil(File("config.json"));
  // Read after spoil has run. In the case that cuts config.json, the cut bytes are the ones that
  // must stay.
  const std::string old = Read("config.json");

  const QorText target = PathText(File(c.target));
  EXPECT_EQ(configuration.Save(target.c_str()), c.expected);
  EXPECT_EQ(Read("config.json"), old);
  EXPECT_NE(U8(configuration.GetLastMessage()).find(U8(target.c_str())), std::string::npos)
      << U8(configuration.GetLastMessage());
  // The tree is still there to be saved elsewhere.
  EXPECT_EQ(configuration.GetChildNodeCount(), 2);
  EXPECT_EQ(configuration.Save(FileText("elsewhere.json").c_str()), S_OK) << U8(configuration.GetLastMessage());
}

// The last argument turns the what text into the test's name. gtest accepts only letters, digits
// and underscores there and wants each name once, so keep that in mind when adding a case.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedSaveTest,
    ::testing::Values(
        // The file was spoilt since the load: it is not overwritten.
        SFailedSaveCase{"spoilt",
                        [](const std::filesystem::path& f) {
                          // Cuts the file to its first 100 bytes, which is no longer complete
                          // JSON. The expected code is still QOR_E_CHANGED and not QOR_E_FORMAT,
                          // because this configuration had loaded the file.
                          std::filesystem::resize_file(f, 100);
                        },
                        "config.json", QOR_E_CHANGED},
        // A file that this configuration never loaded and that is no configuration is not overwritten.
        SFailedSaveCase{"invalid",
                        [](const std::filesystem::path& f) {
                          // The temporary stream is closed at the end of this statement, so the
                          // file is complete before Save looks at it. The content is valid JSON,
                          // but its format field is a number.
                          std::ofstream(f.parent_path() / "invalid.json", std::ios::binary) << "{\"format\": 7}";
                        },
                        "invalid.json", QOR_E_FORMAT},
        // The target is a folder.
        SFailedSaveCase{"folder", [](const std::filesystem::path& f) { std::filesystem::create_directory(f.parent_path() / "folder.json"); },
                        "folder.json", QOR_E_FILE},
        // The target's folder does not exist.
        SFailedSaveCase{"nofolder", [](const std::filesystem::path&) {}, "missing/config.json", QOR_E_FILE}),
    [](const ::testing::TestParamInfo<SFailedSaveCase>& info) { return std::string(info.param.what); });

// Plays two users of one file in a fixed order: A loads, B is refused, A saves, B loads and saves,
// A is refused, A loads again and saves. The order matters, since each step depends on who holds
// the file or who wrote it last.
TEST_F(ConfigurationFileTest, TwoConfigurationsOnOneFileTakeTurnsAndNeitherRevertsTheOther) {
  // Set before the load by B that is meant to fail while A holds the file.
  QorTest::SetConfigurationLockWait(0);
  Write("config.json", TwoDriverFile());
  CTestConfiguration a;
  MustLoad(a, "config.json", kDriverA);
  // A holds the file from its load to its save: B cannot load it meanwhile.
  CTestConfiguration b;
  // Calls Load directly, as MustLoad is for loads that have to succeed.
  EXPECT_EQ(b.Load(FileText("config.json").c_str(), Q(kDriverB).c_str()), QOR_E_IN_USE);
  EXPECT_EQ(b.GetChildNodeCount(), 0);
  Child(a, 0)->SetName(QOR_TEXT("Renamed by A"));
  ASSERT_EQ(a.Save(FileText("config.json").c_str()), S_OK) << U8(a.GetLastMessage());

  // Now B loads what A saved and adds a system of driver B.
  MustLoad(b, "config.json", kDriverB);
  CQorNode* added = b.AddSystem(16, 1);
  ASSERT_NE(added, nullptr);
  added->SetName(QOR_TEXT("Added by B"));
  ASSERT_EQ(b.Save(FileText("config.json").c_str()), S_OK) << U8(b.GetLastMessage());
  const std::string afterB = Read("config.json");

  // A saving again without a new load would revert B's system: refused, B's file stays.
  Child(a, 0)->SetName(QOR_TEXT("Renamed again by A"));
  // Nobody holds the file at this point. The refusal comes from the content, which is no longer
  // what A loaded or saved last.
  EXPECT_EQ(a.Save(FileText("config.json").c_str()), QOR_E_CHANGED);
  EXPECT_EQ(Read("config.json"), afterB);

  // After a new load A's save keeps B's system, and A's new nodes get identifiers above it.
  MustLoad(a, "config.json", kDriverA);
  CQorNode* later = a.AddSystem(16, 1);
  ASSERT_NE(later, nullptr);
  EXPECT_GT(later->GetId(), added->GetId());
  ASSERT_EQ(a.Save(FileText("config.json").c_str()), S_OK) << U8(a.GetLastMessage());
  const json saved = json::parse(Read("config.json"));
  // Three systems from the fixture, one added by B and one added by A. A's new system goes in at
  // index 2, straight after its driver's other system, which moves B's two last systems to 3 and
  // 4.
  ASSERT_EQ(saved["systems"].size(), 5u);
  EXPECT_EQ(saved["systems"][1]["name"], "Renamed by A");
  EXPECT_EQ(saved["systems"][2]["id"], later->GetId());
  EXPECT_EQ(saved["systems"][4]["name"], "Added by B");
  EXPECT_EQ(saved["systems"][4]["driver"], kDriverB);
}

// Here the target already exists but was never loaded by this configuration. Its foreign systems
// are then taken from the target itself, and the identifiers of both sides have to fit together
// before anything is written.
TEST_F(ConfigurationFileTest, SaveToAFileNeverLoadedTakesItsOtherSystemsAndRefusesAnIdentifierTwice) {
  Write("config.json", TwoDriverFile());
  CTestConfiguration a;
  MustLoad(a, "config.json", kDriverA);
  CQorNode* mine = a.AddSystem(16, 1);
  ASSERT_NE(mine, nullptr);
  // Another file holds a system of driver B with the identifier A just gave its new system.
  json other = json::parse(EmptyFile());
  // The identifier is taken from the node just added, so the clash does not depend on how
  // identifiers are numbered.
  other["systems"].push_back(json::parse(std::string(R"({"driver": ")") + kDriverB +
                                         R"(", "kind": 16, "type": 3, "id": )" + std::to_string(mine->GetId()) + "}"));
  Write("other.json", other.dump());
  const std::string before = Read("other.json");
  EXPECT_EQ(a.Save(FileText("other.json").c_str()), QOR_E_FORMAT);
  EXPECT_NE(U8(a.GetLastMessage()).find("used twice"), std::string::npos) << U8(a.GetLastMessage());
  EXPECT_EQ(Read("other.json"), before);

  // Without the clash the save keeps that file's system of driver B.
  other["systems"][0]["id"] = 999;
  Write("other.json", other.dump());
  ASSERT_EQ(a.Save(FileText("other.json").c_str()), S_OK) << U8(a.GetLastMessage());
  const json saved = json::parse(Read("other.json"));
  // The target's system 999 plus the two systems of A. The driver B systems 10 and 20 of
  // config.json are not added, although A had loaded that file.
  ASSERT_EQ(saved["systems"].size(), 3u);
  EXPECT_EQ(saved["systems"][0]["id"], 999);
}

// Sets two saves side by side, both to a path without a file. The path that was loaded is refused
// because its file has gone, while a new path is written from the document kept since the load.
TEST_F(ConfigurationFileTest, SaveWithoutAFileWritesTheKeptDocument) {
  Write("config.json", TwoDriverFile());
  CTestConfiguration configuration;
  MustLoad(configuration, "config.json", kDriverA);
  // The loaded file removed since: it is not made again behind the back of whoever removed it.
  std::filesystem::remove(File("config.json"));
  EXPECT_EQ(configuration.Save(FileText("config.json").c_str()), QOR_E_CHANGED);
  EXPECT_FALSE(std::filesystem::exists(File("config.json")));

  // Saved to a new file, the kept document gives the other drivers' systems and fields.
  ASSERT_EQ(configuration.Save(FileText("copy.json").c_str()), S_OK) << U8(configuration.GetLastMessage());
  const json before = json::parse(TwoDriverFile());
  const json after = json::parse(Read("copy.json"));
  EXPECT_EQ(after["comment"], before["comment"]);
  EXPECT_EQ(after["systems"][0], before["systems"][0]);
  EXPECT_EQ(after["systems"][2], before["systems"][2]);
  // Looks for names containing .save- so that neither the refused save nor the successful one may
  // leave such a file in the folder.
  for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
    EXPECT_EQ(entry.path().filename().string().find(".save-"), std::string::npos) << entry.path();
  }

  // A configuration that never loaded has no driver to tag its systems with.
  CTestConfiguration fresh;
  ASSERT_NE(fresh.AddSystem(16, 1), nullptr);
  // Accepts any failure code, since a failed HRESULT is negative; the message below has to mention
  // the driver.
  EXPECT_LT(fresh.Save(FileText("fresh.json").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(File("fresh.json")));
  EXPECT_NE(U8(fresh.GetLastMessage()).find("driver"), std::string::npos);
}

// A copy takes over the kept document, the revision, the message and the identifier counter, but
// no nodes. Both the copy constructor and the assignment are checked, the latter on an object that
// already has a system and an error message to lose.
TEST_F(ConfigurationFileTest, CopyAndAssignmentCarryTheFileStateButNoSystems) {
  Write("config.json", TwoDriverFile());
  CTestConfiguration original;
  MustLoad(original, "config.json", kDriverA);
  EXPECT_EQ(original.GetRevision(), 1u);

  CTestConfiguration copy(original);
  EXPECT_EQ(copy.GetChildNodeCount(), 0);
  EXPECT_EQ(copy.GetRevision(), 1u);
  EXPECT_EQ(original.GetChildNodeCount(), 1);
  // The copy keeps the other drivers' systems of the load: saving it to a new file writes them.
  ASSERT_EQ(copy.Save(FileText("copy.json").c_str()), S_OK) << U8(copy.GetLastMessage());
  const json saved = json::parse(Read("copy.json"));
  // Only the two foreign systems are written. The copy has no node for the system of driver A, so
  // that one is absent from the new file.
  ASSERT_EQ(saved["systems"].size(), 2u);
  EXPECT_EQ(saved["systems"][0]["driver"], kDriverB);
  EXPECT_EQ(saved["systems"][1]["driver"], kDriverB);

  CTestConfiguration assigned;
  EXPECT_LT(assigned.Load(FileText("missing.json").c_str(), Q(kDriverA).c_str()), 0);
  // An ASSERT, because the later check for an empty message would prove nothing if there had been
  // no message before the assignment.
  ASSERT_NE(U8(assigned.GetLastMessage()), "");
  ASSERT_NE(assigned.AddSystem(16, 1), nullptr);
  assigned = original;
  EXPECT_EQ(assigned.GetChildNodeCount(), 0);
  EXPECT_EQ(U8(assigned.GetLastMessage()), "");
  EXPECT_EQ(assigned.GetRevision(), original.GetRevision());
  // The identifiers continue where the original's do: none of its nodes' is handed out again.
  CQorNode* next = assigned.AddSystem(16, 1);
  ASSERT_NE(next, nullptr);
  // 20 is the highest identifier in the loaded file and belongs to the other driver, so the
  // counter must have come along with the assignment.
  EXPECT_GT(next->GetId(), 20u);
}

// A channel class built on CPacket alone gets its stored properties too, and a save keeps them.
TEST_F(ConfigurationFileTest, ChannelBuiltOnCPacketAloneReadsAndKeepsItsProperties) {
  Write("config.json", std::string(R"({"format": "RtQorConfiguration", "version": 1, "systems": [
    {"driver": ")") + kDriverA + R"(", "kind": 16, "type": 1, "id": 1, "children": [
      {"kind": 33, "type": 1, "id": 2, "children": [
        {"kind": 48, "type": 4, "id": 3, "sampleRate": 50,
         "dataFormat": {"dataType": 3, "noValue": "FFFF", "sensorMode": 65536, "minimum": -1.5, "maximum": 2.5,
                        "unit": "A", "precision": 2},
         "dataDirection": 2, "busFormat": 259, "dataLength": 24}]}]}]})");
  CTestConfiguration configuration;
  MustLoad(configuration, "config.json", kDriverA);
  // The packet as it stands in the file before the save, kept for the comparison at the end.
  const json before = json::parse(Read("config.json"))["systems"][0]["children"][0]["children"][0];
  CNode* node = Child(*Child(configuration, 0), 0)->GetChildNode(0);
  ASSERT_NE(node, nullptr);
  // Stops the test before the unchecked cast below if the factory built something that is no
  // channel.
  ASSERT_TRUE(node->IsChannel());
  auto* packet = static_cast<CPacket*>(node);
  // The expected values come from the codes in the file: dataType 3 is read as
  // ET_DATA_TYPE_UINT16, sensorMode 65536 as ET_SENSOR_MODE_DIGITAL and dataDirection 2 as
  // ET_DATA_DIRECTION_OUTPUT.
  EXPECT_EQ(packet->GetDataType(), ET_DATA_TYPE_UINT16);
  EXPECT_EQ(packet->GetSensorMode(), ET_SENSOR_MODE_DIGITAL);
  EXPECT_EQ(packet->GetMinimum(), -1.5);
  EXPECT_EQ(packet->GetMaximum(), 2.5);
  EXPECT_EQ(U8(packet->GetUnit()), "A");
  EXPECT_EQ(packet->GetDataDirection(), ET_DATA_DIRECTION_OUTPUT);
  EXPECT_EQ(packet->GetBusFormat(), 259);
  EXPECT_EQ(packet->GetDataLength(), 24u);

  ASSERT_EQ(configuration.Save(FileText("config.json").c_str()), S_OK) << U8(configuration.GetLastMessage());
  const json after = json::parse(Read("config.json"))["systems"][0]["children"][0]["children"][0];
  // Compares the whole object, so the precision, which no getter above reads, has to survive as
  // well.
  EXPECT_EQ(after["dataFormat"], before["dataFormat"]);
  // The JSON library compares integers and floating-point numbers by value, so a rate of 50 also
  // matches when it is written back as 50.0.
  for (const char* field : {"dataDirection", "busFormat", "dataLength", "sampleRate"}) {
    EXPECT_EQ(after[field], before[field]) << field;
  }
}
