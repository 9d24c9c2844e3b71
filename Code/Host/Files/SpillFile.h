// CSpillFile: a temporary file that holds pieces of data until the end of a run, written and read
// back by offset. Created under a name of its own in the given folder, removed when the object goes.
// One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

class CSpillFile {
 public:
  // Throws CHostError naming the file and the reason when it cannot be created. what: for messages
  // ("the arrays of out.npz").
  CSpillFile(const std::filesystem::path& folder, const std::string& what);
  CSpillFile(const CSpillFile&) = delete;
  CSpillFile& operator=(const CSpillFile&) = delete;
  ~CSpillFile();

  // The offset at which the bytes now stand. Throws CHostError when the write fails.
  uint64_t Append(const uint8_t* bytes, std::size_t size);
  // Reads size bytes from offset. Throws CHostError when they cannot be read.
  void Read(uint64_t offset, uint8_t* bytes, std::size_t size);

  const std::filesystem::path& Path() const { return m_path; }

 private:
  [[noreturn]] void Fail(const char* operation) const;

  std::filesystem::path m_path;
  std::string m_what;
  std::fstream m_file;
  uint64_t m_size = 0;
};
