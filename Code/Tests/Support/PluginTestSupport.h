// What the plug-in's tests share: a host that records what the plug-in delivers, and a fixture that
// drives time through the host library's manual clock and timers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

  void Clear() { m_records.clear(); }
  void SetRecordLength(std::size_t length) { m_recordLength = length; }
  std::size_t RecordLength() const { return m_recordLength; }
  const std::vector<ReceivedRecord>& Records() const { return m_records; }
  std::vector<ReceivedRecord> RecordsOf(uint32_t packetId) const;

  static int32_t QOR_CDECL OnData(uint32_t packetId, int32_t one, const int64_t* timeStamp, int32_t zero,
                                  const void* value);

  // Progress reports: the texts received and the answer to give.
  std::vector<std::u16string> progressTexts;
  std::vector<uint32_t> progressHandles;
  int32_t progressAnswer = 0;
  static int32_t QOR_CDECL OnProgress(uint32_t handle, const WCHAR* text);

 private:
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
