#include "PluginTestSupport.h"

#include <atomic>
#include <fstream>
#include <random>

HostRecorder& HostRecorder::Instance() {
  // The callbacks are static and receive no object, so they reach the recorder through this
  // instance, built on first use.
  static HostRecorder recorder;
  return recorder;
}

void HostRecorder::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_records.clear();
}

void HostRecorder::SetRecordLength(std::size_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_recordLength = length;
}

std::size_t HostRecorder::RecordLength() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_recordLength;
}

std::vector<ReceivedRecord> HostRecorder::Records() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_records;
}

std::size_t HostRecorder::CountOf(uint32_t packetId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::size_t count = 0;
  for (const ReceivedRecord& record : m_records) count += record.packetId == packetId ? 1 : 0;
  return count;
}

std::vector<ReceivedRecord> HostRecorder::RecordsOf(uint32_t packetId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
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
  std::lock_guard<std::mutex> lock(self.m_mutex);
  // The source must hold at least m_recordLength bytes. With the length 8, a 16-byte record is
  // kept as its first 8 bytes.
  const auto* bytes = static_cast<const uint8_t*>(value);
  self.m_records.push_back({packetId, *timeStamp, std::vector<uint8_t>(bytes, bytes + self.m_recordLength)});
  return 0;
}

int32_t QOR_CDECL HostRecorder::OnProgress(uint32_t handle, const WCHAR* text) {
  HostRecorder& self = Instance();
  self.progressHandles.push_back(handle);
  self.progressTexts.push_back(ToU16(text));
  // The text is stored before the answer is chosen, so the first report passes 1 to answerReport.
  return self.answerReport ? self.answerReport(self.progressTexts.size()) : self.progressAnswer;
}

std::u16string ToU16(const WCHAR* text) {
  std::u16string result;
  // A null pointer gives an empty string, as does an empty text.
  for (; text != nullptr && *text != 0; ++text) result.push_back(static_cast<char16_t>(*text));
  return result;
}

void PluginTest::SetUp() {
  // Reset comes first because it would undo the seams switched on below.
  QorTest::Reset();
  QorTest::UseManualClock(true);
  QorTest::SetTimeStamp(0);
  QorTest::UseManualTimers(true);
  QorTest::RecordSleeps(true);
  Host().Clear();
  Host().SetRecordLength(8);
  // Clear empties only the records, so the progress members are reset one by one.
  Host().progressTexts.clear();
  Host().progressHandles.clear();
  Host().progressAnswer = 0;
  Host().answerReport = nullptr;
  DataCallback.store(&HostRecorder::OnData);
  ProgressCallback.store(&HostRecorder::OnProgress);
  CResourceTool::m_hResource = PlatformThisModule();
}

void PluginTest::TearDown() {
  for (uint32_t i = QorTest::GetRunningTimerCount(); i > 0; --i) QorTest::GetRunningTimer(i - 1)->Stop();
  g_configuration.Clear();
  g_preparedSinceStop = false;  // as the module is loaded
  DataCallback.store(nullptr);
  ProgressCallback.store(nullptr);
  QorTest::Reset();
}

void PluginTest::FireAllTimers() {
  const uint32_t count = QorTest::GetRunningTimerCount();
  std::vector<CMsrTimer*> timers;
  // The list is copied before firing, since a tick that starts or stops a timer would shift the
  // indexes.
  for (uint32_t i = 0; i < count; ++i) timers.push_back(QorTest::GetRunningTimer(i));
  for (CMsrTimer* timer : timers) QorTest::FireTimer(*timer);
}

WideString ToWide(const std::filesystem::path& path) {
  const std::u16string text = path.u16string();
  return WideString(text.begin(), text.end());
}

TempDirectory::TempDirectory() {
  // The counter keeps names distinct within this process even if the random number repeats.
  static std::atomic<unsigned> sequence{0};
  std::random_device entropy;
  const std::string name = "varnex-test-" + std::to_string(entropy()) + "-" + std::to_string(sequence++);
  m_path = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(m_path);
}

TempDirectory::~TempDirectory() {
  // The overload with an error code reports a failed removal without throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path TempDirectory::WriteFile(const std::string& name, const std::string& bytes) const {
  const std::filesystem::path path = PathOf(name);
  // Binary mode keeps line ends as given, and the stream closes on return, so the caller finds the
  // file complete.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string EmptyConfigurationText() { return R"({"format": "RtQorConfiguration", "version": 1, "systems": []})"; }
