/*
 * Writes an output under a temporary name and moves it over its target when it is committed;
 * standard output, pipes and devices are written directly. The constructor chooses the way, and
 * the caller writes through Stream. Commit demands that all writes succeeded, while
 * CommitWhatWasWritten accepts a failure and first cuts the file back to whole records. The
 * destructor removes the temporary file of an output that was not committed.
 */
#include "OutputFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <system_error>
#include <vector>

#include "HostError.h"

namespace {

std::string Reason(int error) { return error != 0 ? std::generic_category().message(error) : "unknown reason"; }

// Where the last line of the file ends: the size to keep.
uintmax_t EndOfLastLine(std::ifstream& file, uintmax_t size) {
  // Searches backwards in pieces. With 10,000 bytes the first piece starts at 5,904; a line break
  // at position 9,990 is chunk[4086], so i is 4,087 and the result 9,991, just behind it. No line
  // break, or a failed read, gives 0.
  constexpr uintmax_t kChunk = 4096;
  std::vector<char> chunk(kChunk);
  uintmax_t end = size;
  while (end > 0) {
    const uintmax_t begin = end > kChunk ? end - kChunk : 0;
    file.seekg(static_cast<std::streamoff>(begin));
    file.read(chunk.data(), static_cast<std::streamsize>(end - begin));
    if (!file) return 0;
    for (uintmax_t i = end - begin; i > 0; --i) {
      if (chunk[i - 1] == '\n') return begin + i;
    }
    end = begin;
  }
  return 0;
}

// Where the last whole pcapng block ends. Blocks are written in the host's byte order, which the
// section header's byte-order magic records; the writer runs on little-endian machines only.
uintmax_t EndOfLastBlock(std::ifstream& file, uintmax_t size) {
  // Hops forward by each block's length. Blocks of 28, 40 and 40 bytes in a file of 100 end the
  // walk at 68, as the third would reach 108.
  uintmax_t offset = 0;
  for (;;) {
    unsigned char head[8];
    if (offset + sizeof head > size) return offset;
    file.seekg(static_cast<std::streamoff>(offset));
    if (!file.read(reinterpret_cast<char*>(head), sizeof head)) return offset;
    const uint32_t length = static_cast<uint32_t>(head[4]) | static_cast<uint32_t>(head[5]) << 8 |
                            static_cast<uint32_t>(head[6]) << 16 | static_cast<uint32_t>(head[7]) << 24;
    // Type, length and repeated length take 12 bytes. Without this lower bound a length of 0 would
    // keep the loop in place for ever.
    if (length < 12 || length % 4 != 0 || offset + length > size) return offset;
    offset += length;
  }
}

}  // namespace

COutputFile::COutputFile(const std::string& path, ERecordEnd records)
    : m_path(path), m_records(records), m_target(std::filesystem::u8path(path)) {
  if (path == kStandardOutput) {
    m_inPlace = true;
    m_console.reset(new std::ostream(std::cout.rdbuf()));
    m_stream = m_console.get();
    return;
  }
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(m_target, error);
  if (std::filesystem::is_directory(status)) throw CHostError(EExitCode::Failure, path + ": is a folder, not a file");
  // A missing path does not count as existing, so a new file goes on to the temporary name.
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    OpenInPlace();
    return;
  }
  // A link to a file: the file it names is replaced, and the link stays.
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(m_target, error))) {
    const std::filesystem::path resolved = std::filesystem::canonical(m_target, error);
    if (!error) m_target = resolved;
  }
  OpenTemporary();
}

void COutputFile::OpenInPlace() {
  m_inPlace = true;
  errno = 0;
  m_file.open(m_target, std::ios::binary | std::ios::out);
  if (!m_file) throw CHostError(EExitCode::Failure, m_path + ": cannot be opened for writing: " + Reason(errno));
}

void COutputFile::OpenTemporary() {
  const std::filesystem::path folder = m_target.parent_path();
  std::error_code error;
  if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
    throw CHostError(EExitCode::Failure, m_path + ": cannot be written: the folder " + folder.u8string() +
                                             " does not exist");
  }
  // Stays in the target's folder, so that the rename does not cross file systems: out.csv is
  // written as out.csv.tmp, and a leftover of that name is emptied.
  m_temporary = m_target;
  m_temporary += ".tmp";
  errno = 0;
  m_file.open(m_temporary, std::ios::binary | std::ios::trunc);
  if (!m_file) {
    throw CHostError(EExitCode::Failure, m_path + ": cannot be written (the temporary file " +
                                             m_temporary.u8string() + " cannot be created: " + Reason(errno) + ")");
  }
}

COutputFile::~COutputFile() {
  if (m_committed) return;
  if (m_console) {
    m_console->flush();
    return;
  }
  m_file.close();
  if (m_inPlace) return;
  std::error_code ignored;
  std::filesystem::remove(m_temporary, ignored);
}

std::string COutputFile::Name() const { return m_console ? "standard output" : m_path; }

bool COutputFile::Close() {
  // Cleared so that a code left by an unrelated call is not reported. The first reason is kept
  // below, because closing a file a second time fails again.
  errno = 0;
  bool good = m_stream->good();
  if (m_console) {
    m_console->flush();
    good = good && m_console->good();
  } else {
    m_file.close();
    good = good && !m_file.fail();
  }
  if (!good && m_failure.empty()) m_failure = Reason(errno);
  return good;
}

void COutputFile::Commit() {
  if (!Close()) throw CHostError(EExitCode::Failure, Name() + ": writing failed: " + m_failure);
  if (!m_inPlace) Rename();
  m_committed = true;
}

bool COutputFile::CommitWhatWasWritten() {
  // A failure is expected here, so the result is ignored; closing still comes first to make the
  // size on disk final.
  Close();
  // Set before the rename: if that throws, the destructor leaves the temporary file and its
  // records in place.
  m_committed = true;
  if (m_inPlace) return true;
  if (!CutToWholeRecords()) {
    std::error_code ignored;
    std::filesystem::remove(m_temporary, ignored);
    return false;
  }
  Rename();
  return true;
}

bool COutputFile::CutToWholeRecords() {
  if (m_records == ERecordEnd::WholeFile) return false;
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(m_temporary, error);
  if (error) return false;
  uintmax_t keep = 0;
  {
    // The inner scope closes the reader before the file is cut.
    std::ifstream file(m_temporary, std::ios::binary);
    if (!file) return false;
    keep = m_records == ERecordEnd::Line ? EndOfLastLine(file, size) : EndOfLastBlock(file, size);
  }
  if (keep < size) std::filesystem::resize_file(m_temporary, keep, error);
  return !error;
}

void COutputFile::Rename() {
  std::error_code error;
  std::filesystem::rename(m_temporary, m_target, error);
  if (error) {
    throw CHostError(EExitCode::Failure, m_path + ": cannot replace it with the written file " +
                                             m_temporary.u8string() + ": " + error.message());
  }
}
