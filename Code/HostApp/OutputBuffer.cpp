/*
 * Gathers small writes in one block and passes them to the stream together, while large ones
 * bypass the block.
 */
#include "OutputBuffer.h"

#include <cstring>

COutputBuffer::COutputBuffer(std::ostream& out) : m_out(out), m_block(new char[kCapacity]) {}

char* COutputBuffer::Reserve(std::size_t bytes) {
  if (kCapacity - m_used < bytes) Flush();
  return m_block.get() + m_used;
}

void COutputBuffer::Append(const void* bytes, std::size_t count) {
  // The waiting bytes must go out first, or the large piece would overtake them in the stream.
  if (count > kLargestReserve) {
    Flush();
    m_out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    return;
  }
  char* at = Reserve(count);
  std::memcpy(at, bytes, count);
  Commit(at + count);
}

void COutputBuffer::Flush() {
  if (m_used == 0) return;
  m_out.write(m_block.get(), static_cast<std::streamsize>(m_used));
  m_used = 0;
}
