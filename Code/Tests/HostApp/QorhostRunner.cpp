/*
 * Runs a child process to its end with its two output streams redirected to files, then returns
 * those as text with the exit code. The folder outlives each run, so a later command can use what
 * an earlier one wrote.
 */
#include "QorhostRunner.h"

#include <fstream>
#include <random>
#include <sstream>

#include "ChildProcess.h"

CQorhostRunner::CQorhostRunner() {
  std::random_device entropy;
  m_folder = std::filesystem::temp_directory_path() / ("qorhost-e2e-" + std::to_string(entropy()));
  std::filesystem::create_directories(m_folder);
}

CQorhostRunner::~CQorhostRunner() {
  std::error_code ignored;
  std::filesystem::remove_all(m_folder, ignored);
}

std::string CQorhostRunner::PathOf(const std::string& name) const { return (m_folder / name).u8string(); }

std::string CQorhostRunner::Program() { return QORHOST_PROGRAM; }

SQorhostRun CQorhostRunner::Run(const std::vector<std::string>& arguments) const {
  // Beside the folder, not in it, so that Files() doesn't list them: folder "qorhost-e2e-7" gives
  // "qorhost-e2e-7.out".
  const std::filesystem::path out = m_folder.parent_path() / (m_folder.filename().u8string() + ".out");
  const std::filesystem::path err = m_folder.parent_path() / (m_folder.filename().u8string() + ".err");
  SQorhostRun run;
  {
    CChildProcess child(Program(), arguments, out, err);
    run.exitCode = child.Wait();
  }
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  std::error_code ignored;
  std::filesystem::remove(out, ignored);
  std::filesystem::remove(err, ignored);
  return run;
}

std::string CQorhostRunner::ReadFile(const std::filesystem::path& path) {
  // Binary keeps CR LF and NUL bytes as written; a file that can't be opened gives an empty
  // string.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> CQorhostRunner::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(m_folder)) names.push_back(entry.path().filename().u8string());
  return names;
}

std::vector<std::string> CQorhostRunner::LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    // "a\r\n\nb\n" gives "a", "" and "b": the final line break adds no empty line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}
