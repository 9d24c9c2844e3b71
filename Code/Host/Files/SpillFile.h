// CSpillFile: a temporary file that holds pieces of data until the end of a run, written and read
// back by offset. Created in the given folder as a scratch file of CFileReplacement, under one of the
// temporary names of the output it serves ("out.npz.save-<12 hex digits>.tmp"), exclusively and
// through the folder's descriptor; removed when the object goes, and what a killed run left is
// removed by the next run that writes the same output, as its temporary files are.
// One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "RtQorApi/FileReplacement.h"

class CSpillFile {
 public:
  // Throws CHostError naming the file and the reason when it cannot be created. what: for messages
  // the output the rows are for ("out.npz"), whose temporary names the file takes.
  CSpillFile(const std::filesystem::path& folder, const std::string& what);
  CSpillFile(const CSpillFile&) = delete;
  CSpillFile& operator=(const CSpillFile&) = delete;
  ~CSpillFile();

  // The offset at which the bytes now stand. Throws CHostError when the write fails.
  uint64_t Append(const uint8_t* bytes, std::size_t size);
  // Reads size bytes from offset. Throws CHostError when they cannot be read.
  void Read(uint64_t offset, uint8_t* bytes, std::size_t size);

 private:
  [[noreturn]] void Fail(const char* operation) const;

  std::string m_what;
  mutable CFileReplacement m_file;
  uint64_t m_size = 0;
};
