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
  // A sample as the marks know it: its place in the run's order of samples (from 1) and its time
  // stamp (host ticks).
  struct SSampleMark {
    uint64_t sequence = 0;
    int64_t ticks = 0;
  };

  // After a sample's bytes: the sample's place and time stamp.
  void MarkSample(uint64_t sequence, int64_t ticks);
  // The bytes that a writer's block (CBlockBuffer) holds for this stream and will hand on in order;
  // counted where a sample's mark ends. Null: none.
  void CountPending(const std::size_t* pending) { m_pending = pending; }
  // The last marked sample that lies wholly in the first bytes of the stream; false when none does.
  bool LastSampleWithin(uint64_t bytes, SSampleMark& sample) const;
  bool LastSampleWithin(uint64_t bytes, int64_t& ticks) const;
  // Where the bytes of the sample at sequence (or of the last before it that wrote here) end in the
  // stream; false when its mark is forgotten or the sample was not marked.
  bool EndOf(uint64_t sequence, uint64_t& end) const;
  // The place of the last sample whose bytes all were handed on: the file holds it whatever fails
  // later. 0 while none is.
  uint64_t HandedOnThrough() const { return m_handedOnThrough; }
  // The marks of the samples before sequence are no longer asked for: all but the last of them go.
  void ForgetBefore(uint64_t sequence);
  // Bytes of the stream handed on so far.
  uint64_t HandedOn() const { return m_handedOn; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;

 private:
  bool Put(const char* bytes, std::size_t count);
  // After bytes were handed on: the last sample that now lies wholly in them.
  void NoteHandedOn();

  CFileReplacement* m_file = nullptr;
  std::FILE* m_stream = nullptr;
  std::vector<char> m_buffer;
  const std::size_t* m_pending = nullptr;
  std::string m_failure;
  struct SMark {
    uint64_t end;  // where the sample's bytes end in the stream
    SSampleMark sample;
  };
  // Bytes of the stream handed on so far.
  uint64_t m_handedOn = 0;
  uint64_t m_handedOnThrough = 0;
  // The last mark forgotten, and those made since, ends and places increasing. The drain forgets the
  // marks that every output has handed on, so that they reach at most over its backlog of samples.
  SMark m_lastForgotten{0, {}};
  bool m_anyForgotten = false;
  std::vector<SMark> m_marks;
};
