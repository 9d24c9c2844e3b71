// CLeanFile: the lean writers' output: a file written with write(2) in whole blocks of 1 MiB from a
// buffer that the writer formats into. One thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class CLeanFile {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  // The most a writer puts in at once: a block goes out when less is left.
  static constexpr std::size_t kLongestPut = 4096;

  // Throws std::runtime_error naming the path when it cannot be created.
  explicit CLeanFile(const std::string& path);
  CLeanFile(const CLeanFile&) = delete;
  CLeanFile& operator=(const CLeanFile&) = delete;
  ~CLeanFile();

  // Room for kLongestPut bytes.
  char* At() {
    if (kBlock - m_used < kLongestPut) WriteBlock();
    return m_buffer.get() + m_used;
  }
  void Advance(char* end) { m_used = static_cast<std::size_t>(end - m_buffer.get()); }
  void Put(const void* bytes, std::size_t count);
  // Writes the rest and closes the file; throws when a write failed.
  void Close();

 private:
  void WriteBlock();

  std::string m_path;
  int m_fd = -1;
  std::unique_ptr<char[]> m_buffer;
  std::size_t m_used = 0;
};
