#include "Packets/VarnexDemoPacketFromFile.h"

#include <cstring>
#include <new>

#include "Packets/ParameterText.h"

namespace {

constexpr uint32_t kLengthFieldSize = 4;

}  // namespace

CVarnexDemoPacketFromFile::~CVarnexDemoPacketFromFile() = default;

HRESULT CVarnexDemoPacketFromFile::LoadParameters(uint32_t /*reserved*/) {
  const CParameterText name(*this, PARAMETER_FILE_NAME);
  if (!name.IsRead()) return S_OK;

  // The parameter is there: whatever an earlier load opened or allocated is released first.
  m_hFile.Reset();
  m_recordBuffer.reset();
  m_readBuffer.reset();
  m_recordBufferSize = 0;
  m_fileSize = 0;
  m_filePosition = kFirstRecordOffset;

  // A name that does not fit is refused rather than cut to the name of another file.
  WCHAR path[kFileNameCapacity];
  if (CStringTool::CopyString(path, name.Text(), kFileNameCapacity) < 0) return S_OK;

  const uint32_t size = GetDataLength();
  if (size > kMaxRecordBufferSize) return S_OK;  // as if out of memory: nothing opened
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]());
  std::unique_ptr<uint8_t[]> readBuffer(new (std::nothrow) uint8_t[size]());
  if (!buffer || !readBuffer) return S_OK;  // out of memory: nothing opened
  m_recordBuffer = std::move(buffer);
  m_readBuffer = std::move(readBuffer);
  m_recordBufferSize = size;

  m_hFile.Reset(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (m_hFile.IsOpen()) m_fileSize = ::GetFileSize(m_hFile.Get(), nullptr);
  return S_OK;
}

HRESULT CVarnexDemoPacketFromFile::BeginAcquisition(int64_t start) {
  CacheIdentifier();
  Rewind();
  const HRESULT result = DerivePeriod(1.0);
  if (FAILED(result)) return result;
  m_nextTimeStamp = start;
  return S_OK;
}

int64_t CVarnexDemoPacketFromFile::Process(int64_t now) {
  if (m_nextTimeStamp > now) return m_nextTimeStamp;

  ReadOutcome outcome = ReadRecord();
  if (outcome == ReadOutcome::kIncomplete) {
    // The file is taken to end before this record: replay goes on with the first one, unless this
    // was the first one already (a file without a whole record).
    const bool wasFirst = m_filePosition == kFirstRecordOffset;
    Rewind();
    if (!wasFirst) outcome = ReadRecord();
    if (outcome == ReadOutcome::kIncomplete) Rewind();
  }
  if (outcome != ReadOutcome::kRecord) return kNothingDelivered;

  // The record that reaches the end of the file is delivered; the next call starts at the first.
  if (m_filePosition >= m_fileSize) Rewind();
  SendRecord(m_recordBuffer.get());
  m_nextTimeStamp = AddTicks(m_nextTimeStamp, m_period);
  return m_nextTimeStamp;
}

CVarnexDemoPacketFromFile::ReadOutcome CVarnexDemoPacketFromFile::ReadRecord() {
  // Without an open file every read fails (the invalid handle value is never handed to Windows: it
  // is also the current process's pseudo handle).
  if (!m_hFile.IsOpen()) return ReadOutcome::kFailed;
  const uint32_t start = m_filePosition;

  uint8_t field[kLengthFieldSize];
  DWORD got = 0;
  if (!::ReadFile(m_hFile.Get(), field, kLengthFieldSize, &got, nullptr)) {
    Seek(start);  // the next attempt reads this record again
    return ReadOutcome::kFailed;
  }
  if (got < kLengthFieldSize) return ReadOutcome::kIncomplete;  // shortened since it was opened
  const uint32_t length = static_cast<uint32_t>(field[0]) | static_cast<uint32_t>(field[1]) << 8 |
                          static_cast<uint32_t>(field[2]) << 16 | static_cast<uint32_t>(field[3]) << 24;
  // Offsets as 64-bit values: a length near 2^32 must not wrap past the file's end. A record that
  // the file did not hold whole when it was opened is not read: the buffer keeps the last record.
  const uint64_t recordEnd = static_cast<uint64_t>(start) + kLengthFieldSize + length;
  if (recordEnd > m_fileSize) return ReadOutcome::kIncomplete;

  // A record longer than the buffer delivers its first bytes; the rest is skipped below.
  const uint32_t kept = length < m_recordBufferSize ? length : m_recordBufferSize;
  if (kept > 0) {
    if (!::ReadFile(m_hFile.Get(), m_readBuffer.get(), kept, &got, nullptr)) {
      Seek(start);
      return ReadOutcome::kFailed;
    }
    if (got < kept) return ReadOutcome::kIncomplete;
  }
  // recordEnd <= m_fileSize, a 32-bit count.
  const uint32_t end = static_cast<uint32_t>(recordEnd);
  if (kept < length && !Seek(end)) {
    Seek(start);
    return ReadOutcome::kFailed;
  }
  // Only a record read whole reaches the buffer the host sees.
  if (kept > 0) std::memcpy(m_recordBuffer.get(), m_readBuffer.get(), kept);
  m_filePosition = end;
  return ReadOutcome::kRecord;
}

bool CVarnexDemoPacketFromFile::Seek(uint32_t offset) {
  if (!m_hFile.IsOpen()) return false;
  // With a high part the low part counts as unsigned, so every 32-bit offset can be reached.
  LONG high = 0;
  const DWORD low = ::SetFilePointer(m_hFile.Get(), static_cast<LONG>(offset), &high, FILE_BEGIN);
  return low == offset && high == 0;
}

void CVarnexDemoPacketFromFile::Rewind() {
  Seek(kFirstRecordOffset);
  m_filePosition = kFirstRecordOffset;
}
