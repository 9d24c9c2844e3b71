#include "PluginTestSupport.h"

HostRecorder& HostRecorder::Instance() {
  static HostRecorder recorder;
  return recorder;
}

std::vector<ReceivedRecord> HostRecorder::RecordsOf(uint32_t packetId) const {
  std::vector<ReceivedRecord> result;
  for (const ReceivedRecord& record : m_records) {
    if (record.packetId == packetId) result.push_back(record);
  }
  return result;
}

int32_t QOR_CDECL HostRecorder::OnData(uint32_t packetId, int32_t one, const int64_t* timeStamp, int32_t zero,
                                       const void* value) {
  EXPECT_EQ(one, 1);
  EXPECT_EQ(zero, 0);
  HostRecorder& self = Instance();
  const auto* bytes = static_cast<const uint8_t*>(value);
  self.m_records.push_back({packetId, *timeStamp, std::vector<uint8_t>(bytes, bytes + self.m_recordLength)});
  return 0;
}

int32_t QOR_CDECL HostRecorder::OnProgress(uint32_t handle, const WCHAR* text) {
  HostRecorder& self = Instance();
  self.progressHandles.push_back(handle);
  self.progressTexts.push_back(ToU16(text));
  return self.progressAnswer;
}

std::u16string ToU16(const WCHAR* text) {
  std::u16string result;
  for (; text != nullptr && *text != 0; ++text) result.push_back(static_cast<char16_t>(*text));
  return result;
}

void PluginTest::SetUp() {
  QorTest::Reset();
  QorTest::UseManualClock(true);
  QorTest::SetTimeStamp(0);
  QorTest::UseManualTimers(true);
  QorTest::RecordSleeps(true);
  Host().Clear();
  Host().SetRecordLength(8);
  Host().progressTexts.clear();
  Host().progressHandles.clear();
  Host().progressAnswer = 0;
  DataCallback.store(&HostRecorder::OnData);
  ProgressCallback.store(&HostRecorder::OnProgress);
  CResourceTool::m_hResource = PlatformThisModule();
}

void PluginTest::TearDown() {
  for (uint32_t i = QorTest::GetRunningTimerCount(); i > 0; --i) QorTest::GetRunningTimer(i - 1)->Stop();
  g_configuration.Clear();
  DataCallback.store(nullptr);
  ProgressCallback.store(nullptr);
  QorTest::Reset();
}

void PluginTest::FireAllTimers() {
  const uint32_t count = QorTest::GetRunningTimerCount();
  std::vector<CMsrTimer*> timers;
  for (uint32_t i = 0; i < count; ++i) timers.push_back(QorTest::GetRunningTimer(i));
  for (CMsrTimer* timer : timers) QorTest::FireTimer(*timer);
}
