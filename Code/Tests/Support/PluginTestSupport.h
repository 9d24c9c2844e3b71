// What the plug-in's tests share: a host that records what the plug-in delivers, and a fixture that
// drives time through the host library's manual clock and timers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Driver/DriverState.h"
#include "Platform/ModuleResources.h"
#include "RtQorApi/QorTestSeams.h"

// One record as the host received it.
struct ReceivedRecord {
  uint32_t packetId;
  int64_t timeStamp;
  std::vector<uint8_t> bytes;

  double AsDouble() const {
    double value = 0.0;
    std::memcpy(&value, bytes.data(), bytes.size() < sizeof value ? bytes.size() : sizeof value);
    return value;
  }
};

// The host's side of DataCallback. The callback carries no length, so the recorder copies
// RecordLength() bytes of each record: set it to the size of the records the test expects.
class HostRecorder {
 public:
  static HostRecorder& Instance();

  // Safe beside a timer thread that delivers.
  void Clear();
  void SetRecordLength(std::size_t length);
  std::size_t RecordLength() const;
  std::vector<ReceivedRecord> Records() const;
  std::vector<ReceivedRecord> RecordsOf(uint32_t packetId) const;
  std::size_t CountOf(uint32_t packetId) const;

  static int32_t QOR_CDECL OnData(uint32_t packetId, int32_t one, const int64_t* timeStamp, int32_t zero,
                                  const void* value);

  // Progress reports: the texts received and the answer to give.
  std::vector<std::u16string> progressTexts;
  std::vector<uint32_t> progressHandles;
  int32_t progressAnswer = 0;
  // Answers by the report's number (1 for the first): overrides progressAnswer when set.
  std::function<int32_t(std::size_t report)> answerReport;
  static int32_t QOR_CDECL OnProgress(uint32_t handle, const WCHAR* text);

 private:
  mutable std::mutex m_mutex;
  std::vector<ReceivedRecord> m_records;
  std::size_t m_recordLength = 8;
};

// Manual clock (frequency 10,000,000 unless a test sets another), manual timers, recorded sleeps,
// the recorder registered as the host's callbacks; everything undone afterwards.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  HostRecorder& Host() { return HostRecorder::Instance(); }
  // Fires every running timer once.
  void FireAllTimers();
};

// Text as the host API carries it, from a UTF-16 literal.
std::u16string ToU16(const WCHAR* text);

using WideString = std::basic_string<WCHAR>;

// A path as the host API carries it.
WideString ToWide(const std::filesystem::path& path);

// A fresh folder for a test's files, removed with everything in it when the object ends.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  std::filesystem::path PathOf(const std::string& name) const { return m_path / name; }
  // Writes the bytes to the file name in this folder and returns its path.
  std::filesystem::path WriteFile(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path m_path;
};

// The text of a configuration file without systems.
std::string EmptyConfigurationText();
