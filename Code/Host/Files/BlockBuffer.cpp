/*
 * Collects output in one block and passes it to the stream when the next reservation does not fit,
 * while an output file's buffer follows the fill level through a pointer to m_used.
 */
#include "BlockBuffer.h"

#include <cstring>

#include "OutputBuffer.h"

CBlockBuffer::CBlockBuffer(std::ostream& out)
    : m_out(out), m_file(dynamic_cast<COutputBuffer*>(out.rdbuf())), m_block(new char[kCapacity]) {
  if (m_file != nullptr) m_file->CountPending(&m_used);
}

CBlockBuffer::~CBlockBuffer() {
  // Withdraws the pointer to m_used before that member dies. Nothing is flushed here, so the owner
  // calls Flush first.
  if (m_file != nullptr) m_file->CountPending(nullptr);
}

char* CBlockBuffer::Reserve(std::size_t bytes) {
  if (kCapacity - m_used < bytes) Flush();
  return m_block.get() + m_used;
}

void CBlockBuffer::Append(const void* bytes, std::size_t count) {
  if (count > kLargestReserve) {
    // What is already held must go out first, or the bytes would change order.
    Flush();
    m_out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    return;
  }
  char* at = Reserve(count);
  std::memcpy(at, bytes, count);
  Commit(at + count);
}

void CBlockBuffer::Flush() {
  if (m_used == 0) return;
  m_out.write(m_block.get(), static_cast<std::streamsize>(m_used));
  m_used = 0;
}
