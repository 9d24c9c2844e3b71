// The data-fed channels loaded from a configuration file and acquired by their system's timer, with
// the manual clock.
#include "DataFedTestSupport.h"
#include "Configuration/VarnexDemoSystem.h"
#include "Driver/EntryPoints.h"

namespace {

// Load passes the same id as a wide literal, so a change here has to be made there too.
constexpr const char* kDriverId = "44454D4F-0001-151A-4445-4D4F2D514F52";

// Escapes quotes and backslashes so that a Windows path survives JSON parsing: C:\temp is written
// as "C:\\temp", where a single backslash would be read as the start of a tab escape.
std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

// The parameters are pasted in as raw JSON members, so the caller quotes them. The data length of
// 8 is exactly the size of a record such as "record-1".
std::string Packet(int id, int type, double rate, const std::string& parameters) {
  return R"({"kind": 48, "type": )" + std::to_string(type) + R"(, "id": )" + std::to_string(id) +
         R"(, "name": "channel", "active": true, "sampleRate": )" + std::to_string(rate) +
         R"(, "dataFormat": {"dataType": 10}, "dataLength": 8, "parameters": {)" + parameters + "}}";
}

// The system takes id 1 and the periodic module id 2, so the tests number their packets from 3.
std::string Configuration(const std::vector<std::string>& packets) {
  std::string children;
  for (const std::string& packet : packets) children += (children.empty() ? "" : ", ") + packet;
  return std::string(R"({"format": "RtQorConfiguration", "version": 1, "systems": [{"driver": ")") + kDriverId +
         R"(", "kind": 16, "type": 1, "id": 1, "name": "Demo", "children": [{"kind": 33, "type": 1, "id": 2,)" +
         R"( "name": "Periodic signals", "children": [)" + children + "]}]}]}";
}

class DataFedAcquisitionTest : public DataFedTest {
 protected:
  // Fills the global g_configuration, because the acquisition entry points are not handed a
  // configuration object. A failed assertion leaves only this helper, and prints the JSON that was
  // refused.
  void Load(const std::vector<std::string>& packets) {
    const auto path = directory.WriteFile("config.json", Configuration(packets));
    ASSERT_EQ(g_configuration.Load(ToWide(path).c_str(), QOR_TEXT("44454D4F-0001-151A-4445-4D4F2D514F52")), S_OK)
        << Configuration(packets);
  }
  std::vector<std::string> TextsOf(uint32_t id) const {
    std::vector<std::string> texts;
    for (const ReceivedRecord& record : HostRecorder::Instance().RecordsOf(id)) texts.push_back(AsString(record.bytes));
    return texts;
  }
  std::vector<int64_t> StampsOf(uint32_t id) const {
    std::vector<int64_t> stamps;
    for (const ReceivedRecord& record : HostRecorder::Instance().RecordsOf(id)) stamps.push_back(record.timeStamp);
    return stamps;
  }

  TempDirectory directory;
};

TEST_F(DataFedAcquisitionTest, TheTimerDeliversBothKindsAtTheirRatesAndAMissingFileEndsItsTicksEmpty) {
  const auto records = directory.WriteFile("records.bin", RecordFile({"record-1", "record-2", "record-3"}));
  // The text decodes to the doubles 1.0 and 2.0. At 1000 ticks per second, the rates 1000 and 500
  // give periods of one and two ticks. The third channel names a file that does not exist, yet
  // preparing and starting must still succeed.
  Load({Packet(3, PACKET_TYPE_FILE, 1000, R"("dataString": "AAAAAAAA8D8AAAAAAAAAQA==")"),
        Packet(4, PACKET_TYPE_FROM_FILE_FIRST, 500, R"("fileName": )" + JsonString(records.string())),
        Packet(5, 20, 1000, R"("fileName": )" + JsonString(directory.PathOf("missing.bin").string()))});

  QorTest::SetTimeStamp(100);
  ASSERT_EQ(PrepareAcquisition(0), S_OK);
  ASSERT_EQ(StartAcquisition(0), S_OK);
  ASSERT_EQ(QorTest::GetRunningTimerCount(), 1u);
  EXPECT_EQ(QorTest::GetRunningTimer(0)->GetInterval(), 1u);

  // One timer call covers the whole jump from 100 to 104. The start tick itself is due, so the
  // first channel owes five samples (100 to 104) and the record channel three (100, 102 and 104).
  QorTest::SetTimeStamp(104);
  FireAllTimers();
  std::vector<double> values;
  for (const ReceivedRecord& record : Host().RecordsOf(3)) values.push_back(record.AsDouble());
  EXPECT_EQ(values, (std::vector<double>{1, 2, 1, 2, 1}));
  EXPECT_EQ(StampsOf(3), (std::vector<int64_t>{100, 101, 102, 103, 104}));
  EXPECT_EQ(TextsOf(4), (std::vector<std::string>{"record-1", "record-2", "record-3"}));
  EXPECT_EQ(StampsOf(4), (std::vector<int64_t>{100, 102, 104}));
  EXPECT_EQ(Host().CountOf(5), 0u);

  // A late tick catches up every record that fell due, each with its own time stamp.
  Host().Clear();
  QorTest::SetTimeStamp(111);
  FireAllTimers();
  EXPECT_EQ(TextsOf(4), (std::vector<std::string>{"record-1", "record-2", "record-3"}));
  // The record channel was last served at 104, so 106, 108 and 110 are due by 111. Having
  // delivered all three records, it begins again at the first.
  EXPECT_EQ(StampsOf(4), (std::vector<int64_t>{106, 108, 110}));
  // Ticks 105 to 111 are seven samples of one tick each.
  EXPECT_EQ(Host().CountOf(3), 7u);
  EXPECT_EQ(Host().CountOf(5), 0u);
  ASSERT_EQ(StopAcquisition(0), S_OK);

  // The next acquisition starts both again at their first value and record.
  Host().Clear();
  QorTest::SetTimeStamp(200);
  ASSERT_EQ(PrepareAcquisition(0), S_OK);
  ASSERT_EQ(StartAcquisition(0), S_OK);
  // Ticks 200 and 202 are due for the record channel, hence two records.
  QorTest::SetTimeStamp(202);
  FireAllTimers();
  EXPECT_EQ(Host().RecordsOf(3).at(0).AsDouble(), 1.0);
  EXPECT_EQ(TextsOf(4), (std::vector<std::string>{"record-1", "record-2"}));
  ASSERT_EQ(StopAcquisition(0), S_OK);
}

TEST_F(DataFedAcquisitionTest, ARecordChannelFasterThanTheClockMakesPrepareFail) {
  const auto records = directory.WriteFile("records.bin", RecordFile({"record-1"}));
  // At 1000 ticks per second, a rate of 5000 would need a period of 0.2 ticks. The file exists and
  // holds a record, so the rate is what makes the preparation fail.
  Load({Packet(3, PACKET_TYPE_FROM_FILE_LAST, 5000, R"("fileName": )" + JsonString(records.string()))});
  EXPECT_EQ(PrepareAcquisition(0), E_FAIL);
}

}  // namespace
