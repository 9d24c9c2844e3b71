/*
 * Keeps one file on disk for the life of an object: the constructor makes its folder, Write
 * creates or replaces the file there, and the destructor deletes the folder with its content.
 */
#include "ScratchFile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include <unistd.h>

namespace {

// One folder per process and file name, so that fuzz jobs running side by side do not meet.
std::filesystem::path FolderFor(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         ("varnex-fuzz-" + std::to_string(static_cast<long>(::getpid())) + "-" + name);
}

}  // namespace

CScratchFile::CScratchFile(const std::string& name) : m_folder(FolderFor(name)), m_path(m_folder / name) {
  std::filesystem::create_directories(m_folder);
  const std::u16string text = m_path.u16string();
  // Converts one UTF-16 unit at a time, so a character above U+FFFF stays two units.
  m_widePath.assign(text.begin(), text.end());
}

CScratchFile::~CScratchFile() {
  // With an error code remove_all reports failure without throwing; an exception leaving a
  // destructor would end the process.
  std::error_code ignored;
  std::filesystem::remove_all(m_folder, ignored);
}

void CScratchFile::Write(const uint8_t* data, std::size_t size) const {
  std::ofstream file(m_path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closing flushes the buffer, so the check below also sees a failure of the last bytes.
  file.close();
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", m_path.c_str());
    std::abort();
  }
}

void CScratchFile::Truncate(std::uintmax_t size) const { std::filesystem::resize_file(m_path, size); }

std::string CScratchFile::Read() const {
  std::ifstream file(m_path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void CScratchFile::Remove() const {
  std::error_code ignored;
  std::filesystem::remove(m_path, ignored);
}
