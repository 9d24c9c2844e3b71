#include "OutputBuffer.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "HostText.h"
#include "RtQorApi/FileReplacement.h"

COutputBuffer::COutputBuffer(CFileReplacement& file) : m_file(&file), m_buffer(kBytes) {
  setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
}

COutputBuffer::COutputBuffer(std::FILE* stream) : m_stream(stream), m_buffer(kBytes) {
  setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
}

bool COutputBuffer::Put(const char* bytes, std::size_t count) {
  if (!m_failure.empty()) return false;
  if (count == 0) return true;
  if (m_file != nullptr) {
    // Pieces below 2^31, which every system writes whole or reports.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    for (std::size_t done = 0; done < count;) {
      const std::size_t piece = count - done < kPiece ? count - done : kPiece;
      if (FAILED(m_file->Write(bytes + done, static_cast<uint32_t>(piece)))) {
        m_failure = CHostText::Escaped(CHostText::ToUtf8(m_file->GetLastMessage()));
        return false;
      }
      done += piece;
    }
    m_handedOn += count;
    ForgetMarksHandedOn();
    return true;
  }
  errno = 0;
  if (std::fwrite(bytes, 1, count, m_stream) != count || std::fflush(m_stream) != 0) {
    const int error = errno;
    m_failure = error != 0 ? std::generic_category().message(error) : "the system gave no reason";
    return false;
  }
  m_handedOn += count;
  ForgetMarksHandedOn();
  return true;
}

bool COutputBuffer::Flush() {
  const bool put = Put(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
  return put;
}

void COutputBuffer::ForgetMarksHandedOn() {
  // Marks end in increasing order; those that end after m_handedOn lie in the buffer or in a writer's
  // block (CountPending) and stay.
  std::size_t handedOn = 0;
  while (handedOn < m_marks.size() && m_marks[handedOn].end <= m_handedOn) ++handedOn;
  if (handedOn == 0) return;
  m_lastHandedOn = m_marks[handedOn - 1];
  m_anyHandedOn = true;
  m_marks.erase(m_marks.begin(), m_marks.begin() + static_cast<std::ptrdiff_t>(handedOn));
}

COutputBuffer::int_type COutputBuffer::overflow(int_type c) {
  if (!Flush()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int COutputBuffer::sync() { return Flush() ? 0 : -1; }

std::streamsize COutputBuffer::xsputn(const char* bytes, std::streamsize count) {
  const std::size_t size = static_cast<std::size_t>(count);
  // An empty piece may come with no bytes at all (a null pointer), which memcpy must not see.
  if (size == 0) return 0;
  const std::size_t room = static_cast<std::size_t>(epptr() - pptr());
  if (size <= room) {
    std::memcpy(pptr(), bytes, size);
    pbump(static_cast<int>(size));
    return count;
  }
  // Larger than what is left: what is collected first, then the piece itself without a copy.
  if (!Flush()) return 0;
  if (size < m_buffer.size()) {
    std::memcpy(pptr(), bytes, size);
    pbump(static_cast<int>(size));
    return count;
  }
  return Put(bytes, size) ? count : 0;
}

void COutputBuffer::MarkSample(int64_t ticks) {
  // After a failed write the sample did not reach the file (nor anything after it).
  if (!m_failure.empty()) return;
  const uint64_t end =
      m_handedOn + static_cast<uint64_t>(pptr() - pbase()) + (m_pending != nullptr ? *m_pending : 0);
  // A sample that wrote nothing here (a number sample in a pcapng file) ends where the one before
  // did: it takes that mark's place, so that the marks never outnumber the bytes collected.
  if (!m_marks.empty() && m_marks.back().end == end) {
    m_marks.back().ticks = ticks;
    return;
  }
  m_marks.push_back({end, ticks});
}

bool COutputBuffer::LastSampleWithin(uint64_t bytes, int64_t& ticks) const {
  for (auto mark = m_marks.rbegin(); mark != m_marks.rend(); ++mark) {
    if (mark->end <= bytes) {
      ticks = mark->ticks;
      return true;
    }
  }
  if (!m_anyHandedOn || m_lastHandedOn.end > bytes) return false;
  ticks = m_lastHandedOn.ticks;
  return true;
}
