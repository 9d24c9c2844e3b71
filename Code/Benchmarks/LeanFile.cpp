/*
 * Collects output in a block and writes it when less than kLongestPut is left. Only Close writes
 * the remainder; the destructor just releases the descriptor, so bytes still buffered after an
 * exception are dropped.
 */
#include "LeanFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

CLeanFile::CLeanFile(const std::string& path)
    : m_path(path), m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)), m_buffer(new char[kBlock]) {
  if (m_fd < 0) throw std::runtime_error("creating " + path + " failed: " + std::strerror(errno));
}

CLeanFile::~CLeanFile() {
  if (m_fd >= 0) ::close(m_fd);
}

void CLeanFile::Put(const void* bytes, std::size_t count) {
  const auto* from = static_cast<const char*>(bytes);
  // Split into pieces that fit the room At guarantees.
  while (count > 0) {
    const std::size_t part = count < kLongestPut ? count : kLongestPut;
    char* at = At();
    std::memcpy(at, from, part);
    Advance(at + part);
    from += part;
    count -= part;
  }
}

void CLeanFile::WriteBlock() {
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop continues from there.
  while (done < m_used) {
    const ssize_t written = ::write(m_fd, m_buffer.get() + done, m_used - done);
    if (written <= 0) throw std::runtime_error("writing " + m_path + " failed: " + std::strerror(errno));
    done += static_cast<std::size_t>(written);
  }
  m_used = 0;
}

void CLeanFile::Close() {
  WriteBlock();
  const int fd = m_fd;
  // Cleared first, so the destructor does not close it again when this throws.
  m_fd = -1;
  if (::close(fd) != 0) throw std::runtime_error("closing " + m_path + " failed: " + std::strerror(errno));
}
