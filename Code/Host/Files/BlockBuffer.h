// CBlockBuffer: the bytes of one output on their way to its stream. A writer formats straight into
// one large block (Reserve, then Commit how far it wrote) and the block goes to the stream whole when
// the next row would not fit, so that the stream sees writes of about the block's size (and the
// operating system one write per block) instead of a write per row. Flush hands over the rest at the
// end. Used by the one thread that owns the writer (qorhost's writer thread).
//
// When the stream is an output file's (COutputBuffer), the block tells that buffer how many bytes it
// holds, so that a sample marked there ends where its bytes will end in the file, not where the
// bytes handed on so far end.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>

class COutputBuffer;

class CBlockBuffer {
 public:
  static constexpr std::size_t kCapacity = std::size_t{1} << 20;
  // The most that one Reserve may ask for: rows are far shorter, and a block is written out once
  // less than this is left, so every write but the last is at least kCapacity - kLargestReserve.
  static constexpr std::size_t kLargestReserve = std::size_t{64} << 10;
  static_assert(kCapacity - kLargestReserve >= (std::size_t{64} << 10), "whole-block writes of 64 KiB or more");

  explicit CBlockBuffer(std::ostream& out);
  CBlockBuffer(const CBlockBuffer&) = delete;
  CBlockBuffer& operator=(const CBlockBuffer&) = delete;
  ~CBlockBuffer();

  // Room for bytes (at most kLargestReserve) more bytes; writes the block out first when too little is
  // left. The pointer is valid until the next call.
  char* Reserve(std::size_t bytes);
  // The bytes up to end (within the room that Reserve gave) are part of the output.
  void Commit(const char* end) { m_used = static_cast<std::size_t>(end - m_block.get()); }
  // Any number of bytes: through the block, or straight to the stream when they would not fit it.
  void Append(const void* bytes, std::size_t count);
  // Hands everything held to the stream. A failed write leaves the stream's state bad (and errno);
  // what was held is dropped either way.
  void Flush();

 private:
  std::ostream& m_out;
  // The output file's buffer behind m_out, when it is one (null otherwise).
  COutputBuffer* m_file;
  std::unique_ptr<char[]> m_block;
  std::size_t m_used = 0;
};
