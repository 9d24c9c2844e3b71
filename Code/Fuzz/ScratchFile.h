// A file that a fuzz target rewrites for every input, in a folder of its own that is removed with the
// object. The host API reaches it by its wide path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "Platform/WinApi.h"

class CScratchFile {
 public:
  // name: the file's name inside the folder.
  explicit CScratchFile(const std::string& name);
  ~CScratchFile();
  CScratchFile(const CScratchFile&) = delete;
  CScratchFile& operator=(const CScratchFile&) = delete;

  // Replaces the file's content with the bytes.
  void Write(const uint8_t* data, std::size_t size) const;
  // Cuts the file to its first size bytes (the file stays where it is, open handles see the cut).
  void Truncate(std::uintmax_t size) const;
  // The whole content; empty when the file is missing.
  std::string Read() const;
  void Remove() const;

  const std::filesystem::path& Path() const { return m_path; }
  const WCHAR* WidePath() const { return m_widePath.c_str(); }

 private:
  std::filesystem::path m_folder;
  std::filesystem::path m_path;
  std::basic_string<WCHAR> m_widePath;
};
