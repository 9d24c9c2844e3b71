// COutputFile: an output file that appears complete or not at all. It is written under a temporary
// name beside its target and renamed over the target by Commit; a file never committed is removed.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

class COutputFile {
 public:
  // path: UTF-8. Throws CHostError naming the file when the temporary file cannot be created.
  explicit COutputFile(const std::string& path);
  COutputFile(const COutputFile&) = delete;
  COutputFile& operator=(const COutputFile&) = delete;
  ~COutputFile();

  std::ostream& Stream() { return m_stream; }
  const std::string& Path() const { return m_path; }
  // Writes everything out and renames the file to its target. Throws CHostError naming the file.
  void Commit();

 private:
  std::string m_path;
  std::filesystem::path m_target;
  std::filesystem::path m_temporary;
  std::ofstream m_stream;
  bool m_committed = false;
};
