// The configuration file at its edges: a save that would outgrow what a load reads (and its measure
// before the save), the bytes of what the library does not know kept as read, white space and a byte
// order mark around the document, two drivers saving one file in turns, a system past the host's
// 16-bit packet count, a save of the same bytes (and of other bytes of the same length), the lock
// file of another user and a folder at the lock file's name.
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "HostLibraryTestSupport.h"
#include "OtherUser.h"

#ifndef _WIN32
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace {

using json = nlohmann::ordered_json;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// "{...},{...}": count compact channels with identifiers from firstId on, of type 4 (CPlainPacket,
// whose parameters are not logged: a log line counts the whole tree).
std::string Channels(uint32_t count, uint32_t firstId) {
  std::string out;
  for (uint32_t i = 0; i < count; ++i) {
    if (i != 0) out += ',';
    out += R"({"kind":48,"type":4,"id":)" + std::to_string(firstId + i) + "}";
  }
  return out;
}

// One system of driver A ("Big system", id 1) with a module per entry of perModule, holding that
// many channels, written compact.
std::string SystemFile(const std::vector<uint32_t>& perModule, const std::string& topFields = "") {
  std::string modules;
  uint32_t next = 2;
  for (const uint32_t count : perModule) {
    if (!modules.empty()) modules += ',';
    const uint32_t moduleId = next++;
    modules += R"({"kind":33,"type":1,"id":)" + std::to_string(moduleId) + R"(,"children":[)" + Channels(count, next) + "]}";
    next += count;
  }
  return std::string(R"({"format":"RtQorConfiguration","version":1,)") + topFields + R"("systems":[{"driver":")" +
         kDriverA + R"(","kind":16,"type":1,"id":1,"name":"Big system","children":[)" + modules + "]}]}";
}

// "[0, 0, ..., 0]" as a hand or another program writes it, with a space after each comma.
std::string SpacedZeros(std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "0" : ", 0";
  return out + "]";
}

}  // namespace

class ConfigurationEdgeTest : public HostLibraryTest {};

// ---------------------------------------------------------------------------------------------------
// What a save writes is never more than a load reads

struct SSizeCase {
  const char* name;
  std::string file;
  // The load's limit over the file's size.
  std::size_t headroom;
  HRESULT saved;
  const char* message;  // part of the message of a refused save
};

void PrintTo(const SSizeCase& c, std::ostream* out) { *out << c.name; }

class SaveSizeTest : public ConfigurationEdgeTest, public ::testing::WithParamInterface<SSizeCase> {};

TEST_P(SaveSizeTest, StaysWithinTheLoadsLimitOrLeavesTheFile) {
  const SSizeCase& c = GetParam();
  const uint64_t limit = c.file.size() + c.headroom;
  QorTest::SetConfigurationMaxBytes(limit);
  Write("config.json", c.file);
  CTestConfiguration configuration;
  MustLoad(configuration, "config.json", kDriverA);
  // Measured before, the save's size and verdict are known without a save.
  uint64_t measured = 0;
  const HRESULT measure = configuration.MeasureSave(&measured);
  const std::string measureMessage = U8(configuration.GetLastMessage());

  const HRESULT saved = configuration.Save(FileText("config.json").c_str());
  const std::string message = U8(configuration.GetLastMessage());
  EXPECT_EQ(saved, c.saved) << message;
  EXPECT_EQ(measure, c.saved) << measureMessage;
  if (FAILED(saved)) {
    EXPECT_TRUE(Contains(message, "would take " + std::to_string(measured) + " bytes")) << message;
    EXPECT_TRUE(Contains(measureMessage, "config.json: cannot be saved: the configuration would take " +
                                             std::to_string(measured) + " bytes, more than the "))
        << measureMessage;
    EXPECT_TRUE(Contains(message, c.message)) << message;
    EXPECT_TRUE(Contains(message, std::to_string(limit) + " bytes that a load reads")) << message;
    EXPECT_EQ(Read("config.json"), c.file);
    return;
  }
  // What was saved loads again, its unknown value as it was read.
  const std::string text = Read("config.json");
  EXPECT_EQ(text.size(), measured);
  EXPECT_TRUE(measureMessage.empty()) << measureMessage;
  EXPECT_LE(text.size(), limit);
  EXPECT_EQ(json::parse(text)["x"], json::parse(c.file)["x"]);
  EXPECT_TRUE(Contains(text, "\"x\": " + SpacedZeros(20000) + ",\n"));
  CTestConfiguration reloaded;
  MustLoad(reloaded, "config.json", kDriverA);
  EXPECT_EQ(Describe(reloaded), Describe(configuration));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveSizeTest,
    ::testing::Values(
        // Written one element a line, the array alone would be three times the limit: it keeps its
        // own bytes, and only the two channels take more room laid out over lines.
        SSizeCase{"UnknownValueKeepsItsOwnBytes", SystemFile({2}, R"("x":)" + SpacedZeros(20000) + ","), 4000, S_OK, ""},
        // Written compact by another program; laid out over lines, every channel takes far more room.
        SSizeCase{"ChannelsLaidOutOutgrowTheLimit", SystemFile({300}), 1000, QOR_E_FORMAT,
                  "config.json: not saved: the configuration would take "}),
    [](const ::testing::TestParamInfo<SSizeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// What the library does not know is written back byte for byte as it was read

struct SKeptValueCase {
  const char* name;
  const char* read;  // the value of an unknown field of a channel, as the file holds it and a save writes it
};

void PrintTo(const SKeptValueCase& c, std::ostream* out) { *out << c.name; }

class KeptValueTest : public ConfigurationEdgeTest, public ::testing::WithParamInterface<SKeptValueCase> {};

TEST_P(KeptValueTest, IsWrittenBackByteForByteAsItWasRead) {
  const SKeptValueCase& c = GetParam();
  Write("config.json", std::string(R"({"format": "RtQorConfiguration", "version": 1, "systems": [{"driver": ")") +
                           kDriverA + R"(", "kind": 16, "type": 1, "id": 1, "na\u006De": "Escaped", "children": [
      {"kind": 33, "type": 1, "id": 2, "children": [{"kind": 48, "type": 4, "id": 3, "extra" :  )" + c.read + "}]}]}]}");
  CTestConfiguration configuration;
  MustLoad(configuration, "config.json", kDriverA);
  // A known name spelt with an escape is the known field.
  EXPECT_EQ(U8(configuration.GetChildNode(0)->GetName()), "Escaped");
  ASSERT_EQ(configuration.Save(FileText("config.json").c_str()), S_OK) << U8(configuration.GetLastMessage());
  const std::string saved = Read("config.json");
  EXPECT_TRUE(Contains(saved, std::string("\"extra\": ") + c.read + "\n")) << saved;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptValueTest,
    ::testing::Values(SKeptValueCase{"ArrayOverLines", "[0, 0,\n 0 ]"},
                      SKeptValueCase{"CrlfAndTabs", "[\r\n\t1,\r\n\t{ \"a\" :\ttrue }\r\n]"},
                      // Laid out for a place deeper in another program's file than the save puts it.
                      SKeptValueCase{"ObjectIndentedForAnotherDepth", "{\n                \"a\": [\n                  1\n                ]\n              }"},
                      SKeptValueCase{"BracketsInStrings", R"({ "a" : [1 , {"b" : "] }"}] })"},
                      SKeptValueCase{"EscapedQuotes", R"("say \"hi\" [ {")"},
                      SKeptValueCase{"EscapesAsWritten", R"("\u00e9\n\/")"},
                      SKeptValueCase{"NumbersAsWritten", "[1.50E+3, -0.0, 12345678901234567890123]"}),
    [](const ::testing::TestParamInfo<SKeptValueCase>& info) { return std::string(info.param.name); });

// What a JSON reader takes around the document: white space and one leading byte order mark

struct SSurroundingCase {
  const char* name;
  const char* before;
  const char* after;
  HRESULT loaded;
};

void PrintTo(const SSurroundingCase& c, std::ostream* out) { *out << c.name; }

class SurroundingTextTest : public ConfigurationEdgeTest, public ::testing::WithParamInterface<SSurroundingCase> {};

TEST_P(SurroundingTextTest, IsTakenAndTheByteOrderMarkKept) {
  const SSurroundingCase& c = GetParam();
  const std::string bom = "\xEF\xBB\xBF";
  Write("plain.json", SystemFile({2}));
  Write("config.json", c.before + SystemFile({2}) + c.after);
  CTestConfiguration plain;
  MustLoad(plain, "plain.json", kDriverA);
  CTestConfiguration configuration;
  const HRESULT loaded = configuration.Load(FileText("config.json").c_str(), Q(kDriverA).c_str());
  ASSERT_EQ(loaded, c.loaded) << U8(configuration.GetLastMessage());
  if (FAILED(loaded)) {
    EXPECT_TRUE(Contains(U8(configuration.GetLastMessage()), "config.json: not JSON: ")) << U8(configuration.GetLastMessage());
    return;
  }
  EXPECT_EQ(Describe(configuration), Describe(plain));

  ASSERT_EQ(configuration.Save(FileText("config.json").c_str()), S_OK) << U8(configuration.GetLastMessage());
  ASSERT_EQ(plain.Save(FileText("plain.json").c_str()), S_OK) << U8(plain.GetLastMessage());
  // The library's layout, after the byte order mark when the file had one.
  const bool marked = std::string(c.before).compare(0, bom.size(), bom) == 0;
  const std::string saved = Read("config.json");
  EXPECT_EQ(saved, (marked ? bom : std::string()) + Read("plain.json"));

  CTestConfiguration reloaded;
  MustLoad(reloaded, "config.json", kDriverA);
  EXPECT_EQ(Describe(reloaded), Describe(plain));
  ASSERT_EQ(reloaded.Save(FileText("config.json").c_str()), S_OK) << U8(reloaded.GetLastMessage());
  EXPECT_EQ(Read("config.json"), saved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SurroundingTextTest,
    ::testing::Values(SSurroundingCase{"LineBreak", "\n", "", S_OK},
                      SSurroundingCase{"SpacesCrlfAndTab", "  \r\n\t ", " \r\n\t\n", S_OK},
                      SSurroundingCase{"ByteOrderMark", "\xEF\xBB\xBF", "", S_OK},
                      SSurroundingCase{"ByteOrderMarkAndWhiteSpace", "\xEF\xBB\xBF\r\n  \t", "\r\n", S_OK},
                      // One mark, and only before everything else.
                      SSurroundingCase{"TwoByteOrderMarks", "\xEF\xBB\xBF\xEF\xBB\xBF", "", QOR_E_FORMAT},
                      SSurroundingCase{"ByteOrderMarkAfterWhiteSpace", " \xEF\xBB\xBF", "", QOR_E_FORMAT}),
    [](const ::testing::TestParamInfo<SSurroundingCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// Two drivers saving one file in turns leave each other's text alone

namespace {

// Driver A's system as another program lays it out, with a node no factory makes (type 9) and
// unknown fields laid out for depths of their own; driver B's in tabs and CRLF.
std::string TwoDriversFile() {
  return std::string("{ \"format\":\"RtQorConfiguration\" ,\"version\":1,\"note\" : [ 1,2 ],\n\"systems\":[\n") +
         "{\"driver\":\"" + kDriverA + "\",\"kind\":16,\"type\":1,\"id\":1,\"name\":\"A\",\"children\":[\n" +
         "   {\"kind\":33,\"type\":1,\"id\":2,\"children\":[{\"kind\":48,\"type\":4,\"id\":3,\n" +
         "        \"extra\": {\n"
         "              \"deep\": [1.50E+3, \"\\u00e9\"]\n"
         "        }}]},\n"
         "   {\"kind\":33,\"type\":9,\"id\":4,   \"children\": [\n"
         "         {\"kind\":48, \"type\":1, \"id\":5, \"gain\": 2.0e0}\n"
         "   ]}\n"
         "]},\r\n"
         "\t{\r\n\t\t\"driver\": \"" + kDriverB + "\",\r\n\t\t\"kind\": 16, \"type\": 1, \"id\": 6,\r\n" +
         "\t\t\"name\": \"B\\u0020system\", \"sampleRate\": 1E2,\r\n\t\t\"children\": [ ]\r\n\t}\r\n]}";
}

const char* const kUnknownNodeOfA =
    "{\"kind\":33,\"type\":9,\"id\":4,   \"children\": [\n"
    "         {\"kind\":48, \"type\":1, \"id\":5, \"gain\": 2.0e0}\n"
    "   ]}";
const char* const kUnknownFieldOfA =
    "\"extra\": {\n"
    "              \"deep\": [1.50E+3, \"\\u00e9\"]\n"
    "        }";

struct SFileIdentity {
  std::string bytes;
  std::filesystem::file_time_type written;
  uint64_t inode = 0;

  bool operator==(const SFileIdentity& other) const {
    return bytes == other.bytes && written == other.written && inode == other.inode;
  }
};

}  // namespace

class TwoDriversTest : public ConfigurationEdgeTest {
 protected:
  void SaveAs(const char* driver) {
    CTestConfiguration configuration;
    MustLoad(configuration, "config.json", driver);
    ASSERT_EQ(configuration.Save(FileText("config.json").c_str()), S_OK) << U8(configuration.GetLastMessage());
  }
  SFileIdentity Identity() const {
    SFileIdentity identity{Read("config.json"), std::filesystem::last_write_time(File("config.json"))};
#ifndef _WIN32
    struct stat status {};
    EXPECT_EQ(::stat(File("config.json").c_str(), &status), 0);
    identity.inode = status.st_ino;
#endif
    return identity;
  }
};

TEST_F(TwoDriversTest, SavesInTurnsKeepEachOthersBytesAndSettle) {
  const std::string file = TwoDriversFile();
  const std::size_t startOfB = file.find("\t{\r\n") + 1;
  const std::string systemOfB = file.substr(startOfB, file.rfind("\t}") + 2 - startOfB);
  Write("config.json", file);

  SaveAs(kDriverA);
  const std::string savedByA = Read("config.json");
  // What A owns is laid out anew; B's system, A's node that no factory makes and A's unknown field
  // keep the bytes they had, the unknown top-level field too.
  for (const std::string& kept : {systemOfB, std::string(kUnknownNodeOfA), std::string(kUnknownFieldOfA),
                                  std::string("\"note\": [ 1,2 ],\n")}) {
    EXPECT_TRUE(Contains(savedByA, kept)) << kept << "\n--- in\n" << savedByA;
  }

  SaveAs(kDriverB);
  const std::string savedByB = Read("config.json");
  const std::size_t systemsOfA = savedByA.find("    {\n      \"driver\"");
  const std::size_t endOfA = savedByA.find("\n    }", systemsOfA) + 6;
  ASSERT_NE(systemsOfA, std::string::npos) << savedByA;
  EXPECT_TRUE(Contains(savedByB, savedByA.substr(systemsOfA + 4, endOfA - systemsOfA - 4))) << savedByB;
  EXPECT_FALSE(Contains(savedByB, "\t\t\"driver\"")) << savedByB;

  // From here on each save finds the file as it would write it: nothing is written again.
  const SFileIdentity settled = Identity();
  SaveAs(kDriverA);
  EXPECT_TRUE(Identity() == settled) << Read("config.json");
  SaveAs(kDriverB);
  EXPECT_TRUE(Identity() == settled) << Read("config.json");
}

// ---------------------------------------------------------------------------------------------------
// The host counts a system's packets in 16 bits

struct SPacketLimitCase {
  const char* name;
  std::vector<uint32_t> perModule;
  HRESULT loaded;
};

void PrintTo(const SPacketLimitCase& c, std::ostream* out) { *out << c.name; }

class PacketLimitTest : public ConfigurationEdgeTest, public ::testing::WithParamInterface<SPacketLimitCase> {};

TEST_P(PacketLimitTest, EveryChannelOfAnAcceptedSystemIsCountedOrTheSystemIsRefused) {
  const SPacketLimitCase& c = GetParam();
  Write("config.json", SystemFile(c.perModule));
  CTestConfiguration configuration;
  const HRESULT loaded = configuration.Load(FileText("config.json").c_str(), Q(kDriverA).c_str());
  const std::string message = U8(configuration.GetLastMessage());
  ASSERT_EQ(loaded, c.loaded) << message;
  if (FAILED(loaded)) {
    EXPECT_TRUE(Contains(message, "config.json: the system \"Big system\" (id 1) holds 65536 channels; a system holds at "
                                  "most 65535"))
        << message;
    EXPECT_EQ(configuration.GetChildNodeCount(), 0);
    return;
  }
  auto* system = static_cast<CSystem*>(configuration.GetChildNode(0));
  ASSERT_EQ(system->GetPacketCount(), 65535);
  EXPECT_NE(system->GetPacket(65534), nullptr);

  // One more channel made by a plug-in is not saved either: the next load would refuse the file.
  auto* lastModule = static_cast<CQorNode*>(system->GetChildNode(static_cast<uint16_t>(system->GetChildNodeCount() - 1)));
  ASSERT_NE(lastModule->AddChildNode(48, 4), nullptr);
  const std::string before = Read("config.json");
  EXPECT_EQ(configuration.Save(FileText("config.json").c_str()), QOR_E_FORMAT);
  EXPECT_TRUE(Contains(U8(configuration.GetLastMessage()), "not saved: the system \"Big system\" (id 1) holds 65536"))
      << U8(configuration.GetLastMessage());
  EXPECT_EQ(Read("config.json"), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PacketLimitTest,
    ::testing::Values(SPacketLimitCase{"AtTheLimitInTwoModules", {65534, 1}, S_OK},
                      SPacketLimitCase{"OnePastTheLimitInTwoModules", {65535, 1}, QOR_E_FORMAT}),
    [](const ::testing::TestParamInfo<SPacketLimitCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// A save of the bytes the file holds

TEST_F(ConfigurationEdgeTest, ASaveOfTheSameBytesLeavesTheFileAsItIs) {
  Write("config.json", SystemFile({3}));
  {
    // The first save lays the file out as the library writes it.
    CTestConfiguration configuration;
    MustLoad(configuration, "config.json", kDriverA);
    ASSERT_EQ(configuration.Save(FileText("config.json").c_str()), S_OK) << U8(configuration.GetLastMessage());
  }
  const std::string laidOut = Read("config.json");
  const auto written = std::filesystem::last_write_time(File("config.json"));
#ifndef _WIN32
  struct stat first {};
  ASSERT_EQ(::stat(File("config.json").c_str(), &first), 0);
#endif

  CTestConfiguration configuration;
  MustLoad(configuration, "config.json", kDriverA);
  ASSERT_EQ(configuration.Save(FileText("config.json").c_str()), S_OK) << U8(configuration.GetLastMessage());
  EXPECT_EQ(Read("config.json"), laidOut);
  EXPECT_EQ(std::filesystem::last_write_time(File("config.json")), written);
#ifndef _WIN32
  struct stat second {};
  ASSERT_EQ(::stat(File("config.json").c_str(), &second), 0);
  EXPECT_EQ(second.st_ino, first.st_ino);
#endif
  // The save holds the file as its own still: a change after it is saved as any other.
  ASSERT_EQ(configuration.GetChildNode(0)->SetName(QOR_TEXT("Renamed")), S_OK);
  ASSERT_EQ(configuration.Save(FileText("config.json").c_str()), S_OK) << U8(configuration.GetLastMessage());
  EXPECT_EQ(json::parse(Read("config.json"))["systems"][0]["name"], "Renamed");
}

// Bytes of the same length as the saved text but not the same: each edit below keeps the file a
// valid configuration of the same tree, so only the bytes tell it from what the library writes.
struct SSameLengthCase {
  const char* name;
  const char* find;     // in the file as the library lays it out
  const char* replace;  // as long as find
};

void PrintTo(const SSameLengthCase& c, std::ostream* out) { *out << c.name; }

class SameLengthTest : public ConfigurationEdgeTest, public ::testing::WithParamInterface<SSameLengthCase> {};

TEST_P(SameLengthTest, IsWrittenAsTheLibraryLaysItOut) {
  const SSameLengthCase& c = GetParam();
  Write("config.json", SystemFile({3}));
  std::string laidOut;
  {
    CTestConfiguration configuration;
    MustLoad(configuration, "config.json", kDriverA);
    ASSERT_EQ(configuration.Save(FileText("config.json").c_str()), S_OK) << U8(configuration.GetLastMessage());
    laidOut = Read("config.json");
  }
  std::string edited = laidOut;
  const std::size_t at = edited.rfind(c.find);
  ASSERT_NE(at, std::string::npos) << laidOut;
  ASSERT_EQ(std::string(c.find).size(), std::string(c.replace).size());
  edited.replace(at, std::string(c.find).size(), c.replace);
  Write("config.json", edited);

  CTestConfiguration configuration;
  MustLoad(configuration, "config.json", kDriverA);
  ASSERT_EQ(configuration.Save(FileText("config.json").c_str()), S_OK) << U8(configuration.GetLastMessage());
  EXPECT_EQ(Read("config.json"), laidOut);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameLengthTest,
    ::testing::Values(SSameLengthCase{"FirstLineBreak", "{\n  \"format\"", "{ \n \"format\""},
                      SSameLengthCase{"TabInAnIndentation", "\n      \"kind\"", "\n     \t\"kind\""},
                      SSameLengthCase{"SpaceMovedInAMember", "\"version\": 1,", "\"version\":1 ,"},
                      SSameLengthCase{"LastByte", "}\n", "} "}),
    [](const ::testing::TestParamInfo<SSameLengthCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// The lock file

TEST_F(ConfigurationEdgeTest, AFolderAtTheLockFilesNameIsRefusedAtOnceWithTheSystemsReason) {
  Write("config.json", SystemFile({1}));
  std::filesystem::create_directory(File("config.json.lock"));
  QorTest::RecordSleeps(true);
  CTestConfiguration configuration;
  // Read without a lock (reading is safe); the save needs one.
  MustLoad(configuration, "config.json", kDriverA);
  EXPECT_EQ(configuration.Save(FileText("config.json").c_str()), QOR_E_FILE);
  const std::string message = U8(configuration.GetLastMessage());
  EXPECT_TRUE(Contains(message, "config.json: Is a directory (opening the lock file ")) << message;
  EXPECT_EQ(QorTest::GetRecordedSleepCount(), 0u);
  EXPECT_EQ(Read("config.json"), SystemFile({1}));
}

#ifndef _WIN32

struct SLockModeCase {
  const char* name;
  mode_t file;
};

void PrintTo(const SLockModeCase& c, std::ostream* out) { *out << c.name; }

class LockModeTest : public ConfigurationEdgeTest, public ::testing::WithParamInterface<SLockModeCase> {};

TEST_P(LockModeTest, ANewLockFileHasTheConfigurationsPermissionsWhateverTheUmask) {
  Write("config.json", SystemFile({1}));
  ASSERT_EQ(::chmod(File("config.json").c_str(), GetParam().file), 0);
  const mode_t umask = ::umask(077);
  CTestConfiguration configuration;
  const HRESULT loaded = configuration.Load(FileText("config.json").c_str(), Q(kDriverA).c_str());
  struct stat lock {};
  const int found = ::stat(File("config.json.lock").c_str(), &lock);
  ::umask(umask);
  ASSERT_EQ(loaded, S_OK) << U8(configuration.GetLastMessage());
  ASSERT_EQ(found, 0);
  EXPECT_EQ(lock.st_mode & 0777, GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(Modes, LockModeTest,
                         ::testing::Values(SLockModeCase{"SharedWithEveryone", 0666},
                                           SLockModeCase{"OwnerWritesGroupReads", 0640}),
                         [](const ::testing::TestParamInfo<SLockModeCase>& info) { return std::string(info.param.name); });

TEST_F(ConfigurationEdgeTest, ThePidOfAHolderIsNamedOnlyWhileItsProcessLives) {
  Write("config.json", SystemFile({1}));
  QorTest::SetConfigurationLockWait(0);
  CTestConfiguration holder;
  MustLoad(holder, "config.json", kDriverA);
  CTestConfiguration waiter;
  EXPECT_EQ(waiter.Load(FileText("config.json").c_str(), Q(kDriverA).c_str()), QOR_E_IN_USE);
  EXPECT_TRUE(Contains(U8(waiter.GetLastMessage()), "in use by another program (pid " + std::to_string(::getpid()) + ")"))
      << U8(waiter.GetLastMessage());

  // A holder that took another user's lock file through a read descriptor leaves the old pid in it:
  // the file then names its dead predecessor, as here (a pid above every system's limit: no process).
  std::ofstream(File("config.json.lock"), std::ios::binary) << "qorhost lock\n2147483647\n";
  EXPECT_EQ(waiter.Load(FileText("config.json").c_str(), Q(kDriverA).c_str()), QOR_E_IN_USE);
  const std::string message = U8(waiter.GetLastMessage());
  EXPECT_TRUE(Contains(message, "config.json is in use by another program")) << message;
  EXPECT_FALSE(Contains(message, "(pid")) << message;
}

struct SOtherUsersLockCase {
  const char* name;
  mode_t lock;        // of the lock file that the superuser's killed step left behind
  const char* outcome;  // part of what the other user's load and save ended with
};

void PrintTo(const SOtherUsersLockCase& c, std::ostream* out) { *out << c.name; }

class OtherUsersLockTest : public ConfigurationEdgeTest, public ::testing::WithParamInterface<SOtherUsersLockCase> {};

TEST_P(OtherUsersLockTest, IsTakenOverOrNamedWithWhatMayBeDone) {
  const SOtherUsersLockCase& c = GetParam();
  std::string why;
  if (!COtherUser::Available(why)) GTEST_SKIP() << why;
  // A shared folder and configuration; the lock file is the superuser's, its holder gone.
  ASSERT_EQ(::chmod(m_folder.c_str(), 0777), 0);
  Write("config.json", SystemFile({1}));
  ASSERT_EQ(::chmod(File("config.json").c_str(), 0666), 0);
  Write("config.json.lock", "qorhost lock\n999999\n");
  ASSERT_EQ(::chmod(File("config.json.lock").c_str(), c.lock), 0);

  const QorText path = FileText("config.json");
  std::string outcome;
  ASSERT_TRUE(COtherUser::Run(
      [&path] {
        CTestConfiguration configuration;
        if (FAILED(configuration.Load(path.c_str(), Q(kDriverA).c_str()))) return U8(configuration.GetLastMessage());
        configuration.GetChildNode(0)->SetName(QOR_TEXT("Saved by another user"));
        if (FAILED(configuration.Save(path.c_str()))) return U8(configuration.GetLastMessage());
        return std::string("saved");
      },
      outcome, why))
      << why;
  EXPECT_TRUE(Contains(outcome, c.outcome)) << outcome;
  const bool saved = outcome == "saved";
  if (!saved) {
    EXPECT_TRUE(Contains(outcome, "; it belongs to user root (uid 0) and may be removed when no step runs on " +
                                      File("config.json").string()))
        << outcome;
  }
  EXPECT_EQ(json::parse(Read("config.json"))["systems"][0]["name"], saved ? "Saved by another user" : "Big system");
  // A lock taken over is ended as any other: its file goes.
  EXPECT_EQ(std::filesystem::exists(File("config.json.lock")), !saved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OtherUsersLockTest,
    ::testing::Values(SOtherUsersLockCase{"ReadableIsLockedForReading", 0644, "saved"},
                      SOtherUsersLockCase{"UnreadableSaysWhoseItIs", 0600,
                                          "Permission denied (opening the lock file "}),
    [](const ::testing::TestParamInfo<SOtherUsersLockCase>& info) { return std::string(info.param.name); });

#endif
