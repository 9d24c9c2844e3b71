#include "OutputBuffer.h"

#include <algorithm>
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
    NoteHandedOn();
    return true;
  }
  errno = 0;
  if (std::fwrite(bytes, 1, count, m_stream) != count || std::fflush(m_stream) != 0) {
    const int error = errno;
    m_failure = error != 0 ? std::generic_category().message(error) : "the system gave no reason";
    return false;
  }
  m_handedOn += count;
  NoteHandedOn();
  return true;
}

bool COutputBuffer::Flush() {
  const bool put = Put(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
  return put;
}

void COutputBuffer::NoteHandedOn() {
  // The first mark that ends after what was handed on; the one before it is the last handed on.
  const auto after = std::upper_bound(m_marks.begin(), m_marks.end(), m_handedOn,
                                      [](uint64_t bytes, const SMark& mark) { return bytes < mark.end; });
  if (after != m_marks.begin()) m_handedOnThrough = std::prev(after)->sample.sequence;
}

void COutputBuffer::ForgetBefore(uint64_t sequence) {
  const auto kept = std::lower_bound(m_marks.begin(), m_marks.end(), sequence,
                                     [](const SMark& mark, uint64_t place) { return mark.sample.sequence < place; });
  if (kept == m_marks.begin()) return;
  m_lastForgotten = *std::prev(kept);
  m_anyForgotten = true;
  m_marks.erase(m_marks.begin(), kept);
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

void COutputBuffer::MarkSample(uint64_t sequence, int64_t ticks) {
  // After a failed write the sample did not reach the file (nor anything after it).
  if (!m_failure.empty()) return;
  const uint64_t end =
      m_handedOn + static_cast<uint64_t>(pptr() - pbase()) + (m_pending != nullptr ? *m_pending : 0);
  // A sample that wrote nothing here (a number sample in a pcapng file) ends where the one before
  // did: it takes that mark's place, so that the marks never outnumber the bytes collected.
  if (!m_marks.empty() && m_marks.back().end == end) {
    m_marks.back().sample = {sequence, ticks};
  } else {
    m_marks.push_back({end, {sequence, ticks}});
  }
  if (end <= m_handedOn) m_handedOnThrough = sequence;
}

bool COutputBuffer::LastSampleWithin(uint64_t bytes, SSampleMark& sample) const {
  for (auto mark = m_marks.rbegin(); mark != m_marks.rend(); ++mark) {
    if (mark->end <= bytes) {
      sample = mark->sample;
      return true;
    }
  }
  if (!m_anyForgotten || m_lastForgotten.end > bytes) return false;
  sample = m_lastForgotten.sample;
  return true;
}

bool COutputBuffer::LastSampleWithin(uint64_t bytes, int64_t& ticks) const {
  SSampleMark sample;
  if (!LastSampleWithin(bytes, sample)) return false;
  ticks = sample.ticks;
  return true;
}

bool COutputBuffer::EndOf(uint64_t sequence, uint64_t& end) const {
  // The first mark at or after the place: the samples between two marks wrote nothing here.
  const auto at = std::lower_bound(m_marks.begin(), m_marks.end(), sequence,
                                   [](const SMark& mark, uint64_t place) { return mark.sample.sequence < place; });
  if (at != m_marks.end()) {
    if (at != m_marks.begin() || !m_anyForgotten || m_lastForgotten.sample.sequence < sequence) {
      end = at->end;
      return true;
    }
  }
  if (m_anyForgotten && m_lastForgotten.sample.sequence >= sequence) {
    // Only the last forgotten mark is known: exact for it, unknown for the samples before it.
    if (m_lastForgotten.sample.sequence != sequence) return false;
    end = m_lastForgotten.end;
    return true;
  }
  return false;
}
