// Runs the real qorhost in a folder of its own and collects what it printed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct SQorhostRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class CQorhostRunner {
 public:
  // A fresh, empty folder under the temporary folder; removed with the runner.
  CQorhostRunner();
  CQorhostRunner(const CQorhostRunner&) = delete;
  CQorhostRunner& operator=(const CQorhostRunner&) = delete;
  ~CQorhostRunner();

  const std::filesystem::path& Folder() const { return m_folder; }
  // A file in the folder, as the UTF-8 text qorhost receives.
  std::string PathOf(const std::string& name) const;
  SQorhostRun Run(const std::vector<std::string>& arguments) const;
  // The program to start: qorhost as built, found beside the test program on Windows.
  static std::string Program();

  static std::string ReadFile(const std::filesystem::path& path);
  // The lines of a text qorhost printed or wrote, each without its line break (LF or CR LF).
  static std::vector<std::string> LinesOf(const std::string& text);
  // The names of the files in the folder.
  std::vector<std::string> Files() const;

 private:
  std::filesystem::path m_folder;
};
