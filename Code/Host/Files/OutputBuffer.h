// COutputBuffer: the stream buffer of an output file. It collects what the writers format and hands
// it on in large pieces to a CFileReplacement or to standard output, and keeps the reason of the first
// write that failed (the system's own, not errno read later on some other thread).
//
// Used by one thread at a time: the writer thread during the run, the main thread at its end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <streambuf>
#include <string>
#include <vector>

class CFileReplacement;

class COutputBuffer : public std::streambuf {
 public:
  // Bytes collected before they are handed on.
  static constexpr std::size_t kBytes = 64 * 1024;

  // To a file (opened by the caller, which owns it).
  explicit COutputBuffer(CFileReplacement& file);
  // To a C stream (standard output).
  explicit COutputBuffer(std::FILE* stream);
  COutputBuffer(const COutputBuffer&) = delete;
  COutputBuffer& operator=(const COutputBuffer&) = delete;

  // Hands on what is collected; false when that or an earlier write failed.
  bool Flush();
  // The first failed write's reason; empty while none failed.
  const std::string& Failure() const { return m_failure; }
  // After a sample's bytes: the sample's time stamp (host ticks).
  void MarkSample(int64_t ticks);
  // The bytes that a writer's block (CBlockBuffer) holds for this stream and will hand on in order;
  // counted where a sample's mark ends. Null: none.
  void CountPending(const std::size_t* pending) { m_pending = pending; }
  // The time stamp of the last marked sample that lies wholly in the first bytes of the stream;
  // false when none does.
  bool LastSampleWithin(uint64_t bytes, int64_t& ticks) const;

 protected:
  int_type overflow(int_type c) override;
  int sync() override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;

 private:
  bool Put(const char* bytes, std::size_t count);
  // After bytes were handed on: the marks that now lie wholly in them give way to the last of them.
  void ForgetMarksHandedOn();

  CFileReplacement* m_file = nullptr;
  std::FILE* m_stream = nullptr;
  std::vector<char> m_buffer;
  const std::size_t* m_pending = nullptr;
  std::string m_failure;
  struct SMark {
    uint64_t end;  // where the sample's bytes end in the stream
    int64_t ticks;
  };
  // Bytes of the stream handed on so far.
  uint64_t m_handedOn = 0;
  // The last mark handed on, and those made since (which lie in the buffer).
  SMark m_lastHandedOn{0, 0};
  bool m_anyHandedOn = false;
  std::vector<SMark> m_marks;
};
