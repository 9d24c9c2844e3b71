#include "OutputFile.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "HostError.h"
#include "HostPlatform.h"
#include "HostText.h"

namespace {

// How often the wait for a FIFO's reader tries the FIFO again and looks for a stop signal.
constexpr std::chrono::milliseconds kReaderPoll(20);

// Reads the temporary file back in pieces, for finding where its last record ends.
class CReadBack {
 public:
  explicit CReadBack(CFileReplacement& file) : m_file(file) {}
  // count bytes at offset; false when the file holds fewer or cannot be read.
  bool Read(uint64_t offset, char* bytes, uint32_t count) {
    while (count > 0) {
      uint32_t got = 0;
      if (FAILED(m_file.ReadBack(offset, bytes, count, &got)) || got == 0) return false;
      offset += got;
      bytes += got;
      count -= got;
    }
    return true;
  }

 private:
  CFileReplacement& m_file;
};

// Where the last line of the file ends: the size to keep.
uint64_t EndOfLastLine(CReadBack& file, uint64_t size) {
  constexpr uint64_t kChunk = 4096;
  std::vector<char> chunk(kChunk);
  uint64_t end = size;
  while (end > 0) {
    const uint64_t begin = end > kChunk ? end - kChunk : 0;
    if (!file.Read(begin, chunk.data(), static_cast<uint32_t>(end - begin))) return 0;
    for (uint64_t i = end - begin; i > 0; --i) {
      if (chunk[i - 1] == '\n') return begin + i;
    }
    end = begin;
  }
  return 0;
}

// Where the last whole pcapng block ends. Blocks are written in the host's byte order, which the
// section header's byte-order magic records; the writer runs on little-endian machines only.
uint64_t EndOfLastBlock(CReadBack& file, uint64_t size) {
  uint64_t offset = 0;
  for (;;) {
    unsigned char head[8];
    if (offset + sizeof head > size) return offset;
    if (!file.Read(offset, reinterpret_cast<char*>(head), sizeof head)) return offset;
    const uint32_t length = static_cast<uint32_t>(head[4]) | static_cast<uint32_t>(head[5]) << 8 |
                            static_cast<uint32_t>(head[6]) << 16 | static_cast<uint32_t>(head[7]) << 24;
    if (length < 12 || length % 4 != 0 || offset + length > size) return offset;
    offset += length;
  }
}

[[noreturn]] void StoppedWhileWaiting(const std::string& path, int signal) {
  throw CHostError(static_cast<EExitCode>(CHostPlatform::ExitCodeOf(signal)),
                   std::string("stopped by ") + CHostPlatform::SignalName(signal) + " while waiting for a reader of " +
                       path + "; nothing was acquired");
}

}  // namespace

COutputFile::COutputFile(const std::string& path, ERecordEnd records, std::ostream* notices)
    : m_path(path), m_records(records) {
  if (path == kStandardOutput) {
    m_console = true;
    std::fflush(stdout);
    m_buffer.reset(new COutputBuffer(stdout));
  } else {
    OpenFile(notices);
    m_buffer.reset(new COutputBuffer(m_file));
  }
  m_stream.reset(new std::ostream(m_buffer.get()));
}

void COutputFile::OpenFile(std::ostream* notices) {
  const CHostText::String wide = CHostText::FromUtf8(m_path);
  bool noticed = false;
  for (;;) {
    const HRESULT opened = m_file.Open(wide.c_str(), CFileReplacement::kLockTarget);
    if (opened != QOR_E_NO_READER) {
      if (noticed) *notices << "\n" << std::flush;
      if (SUCCEEDED(opened)) return;
      const std::string reason = CHostText::Escaped(CHostText::ToUtf8(m_file.GetLastMessage()));
      const std::string shown = Name();
      if (opened == QOR_E_READ_ONLY) throw CHostError(EExitCode::Usage, shown + " is read-only; nothing was written");
      if (opened == QOR_E_LINK_REFUSED || opened == QOR_E_REFUSED) {
        throw CHostError(EExitCode::Usage, shown + ": not written: " + reason);
      }
      if (opened == QOR_E_NOT_A_LOCK) throw CHostError(EExitCode::Usage, reason + "; nothing was written");
      if (opened == QOR_E_IN_USE) {
        const uint32_t pid = m_file.GetHolderPid();
        throw CHostError(EExitCode::Usage, shown + " is being written by another program" +
                                               (pid != 0 ? " (pid " + std::to_string(pid) + ")" : std::string()) +
                                               "; nothing was written");
      }
      if (opened == E_OUTOFMEMORY) throw CHostError(EExitCode::Failure, shown + ": cannot be written: out of memory");
      throw CHostError(EExitCode::Failure, shown + ": cannot be written: " + reason);
    }
    if (const int signal = CHostPlatform::StopSignal()) StoppedWhileWaiting(Name(), signal);
    if (!noticed && notices != nullptr) {
      *notices << "waiting for a reader of " << Name() << " (Ctrl-C stops)" << std::flush;
      noticed = true;
    }
    std::this_thread::sleep_for(kReaderPoll);
  }
}

COutputFile::~COutputFile() {
  if (m_committed) return;
  if (m_console) m_buffer->Flush();
  // m_file's end removes an uncommitted temporary file and lets the lock go.
}

std::string COutputFile::Name() const { return m_console ? "standard output" : CHostText::Escaped(m_path); }

std::string COutputFile::Failure() const {
  return m_buffer->Failure().empty() ? m_closingFailure : m_buffer->Failure();
}

void COutputFile::Commit() {
  m_stream->flush();
  if (!m_buffer->Flush()) {
    throw CHostError(EExitCode::Failure, Name() + ": writing failed: " + m_buffer->Failure());
  }
  m_committed = true;
  if (m_console) return;
  if (FAILED(m_file.Commit())) {
    m_closingFailure = CHostText::Escaped(CHostText::ToUtf8(m_file.GetLastMessage()));
    throw CHostError(EExitCode::Failure, Name() + ": cannot be finished: " + m_closingFailure);
  }
}

bool COutputFile::CommitWhatWasWritten() {
  return CommitCutAt([this](uint64_t& keep) {
    if (m_records == ERecordEnd::WholeFile) return false;
    keep = WholeRecordBytes();
    return true;
  });
}

bool COutputFile::KeptSample(COutputBuffer::SSampleMark& sample) {
  m_buffer->Flush();
  if (m_console || !m_file.IsOpen() || m_file.IsInPlace()) return m_buffer->LastSampleWithin(m_buffer->HandedOn(), sample);
  if (m_records == ERecordEnd::WholeFile) return false;
  return m_buffer->LastSampleWithin(WholeRecordBytes(), sample);
}

bool COutputFile::CommitThrough(uint64_t sequence) {
  return CommitCutAt([&](uint64_t& keep) {
    return m_records != ERecordEnd::WholeFile && m_buffer->EndOf(sequence, keep) && keep <= WholeRecordBytes();
  });
}

bool COutputFile::CommitCutAt(const std::function<bool(uint64_t&)>& keepAt) {
  m_committed = true;
  // What the buffer still holds goes out first, as far as it can.
  m_buffer->Flush();
  // What went to standard output, a FIFO or a device stays there as it is, a record cut in two
  // perhaps: nothing can be cut there.
  if (m_console) return false;
  if (!m_file.IsOpen()) return false;
  if (m_file.IsInPlace()) {
    m_file.Commit();
    return false;
  }
  uint64_t keep = 0;
  if (!keepAt(keep) || FAILED(m_file.Cut(keep))) {
    m_file.Abandon();
    return false;
  }
  m_keptBytes = keep;
  m_knowsKept = true;
  if (FAILED(m_file.Commit())) {
    m_closingFailure = CHostText::Escaped(CHostText::ToUtf8(m_file.GetLastMessage()));
    throw CHostError(EExitCode::Failure, Name() + ": cannot be finished: " + m_closingFailure);
  }
  return true;
}

uint64_t COutputFile::WholeRecordBytes() {
  const uint64_t size = m_file.GetWrittenBytes();
  CReadBack file(m_file);
  return m_records == ERecordEnd::Line ? EndOfLastLine(file, size) : EndOfLastBlock(file, size);
}

bool COutputFile::LastSampleKept(int64_t& ticks) const {
  return m_knowsKept && m_buffer->LastSampleWithin(m_keptBytes, ticks);
}
