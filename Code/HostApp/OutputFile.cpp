/*
 * Writes to a ".tmp" file beside the target and lets Commit rename it into place; without a
 * successful Commit the destructor removes it, and the target stays as it was.
 */
#include "OutputFile.h"

#include <system_error>

#include "HostError.h"

COutputFile::COutputFile(const std::string& path)
    : m_path(path), m_target(std::filesystem::u8path(path)), m_temporary(m_target) {
  m_temporary += ".tmp";
  m_stream.open(m_temporary, std::ios::binary | std::ios::trunc);
  if (!m_stream) {
    throw CHostError(EExitCode::Failure, path + ": cannot be written (the temporary file " +
                                             m_temporary.u8string() + " cannot be created)");
  }
}

COutputFile::~COutputFile() {
  if (m_committed) return;
  // Closed first because Windows does not remove a file that this stream holds open.
  m_stream.close();
  std::error_code ignored;
  std::filesystem::remove(m_temporary, ignored);
}

void COutputFile::Commit() {
  // Closing flushes the last buffered bytes, so the check must follow it to notice a full disk.
  m_stream.close();
  if (!m_stream) throw CHostError(EExitCode::Failure, m_path + ": writing failed (is the disk full?)");
  std::error_code error;
  std::filesystem::rename(m_temporary, m_target, error);
  if (error) {
    throw CHostError(EExitCode::Failure, m_path + ": cannot replace it with the written file " +
                                             m_temporary.u8string() + ": " + error.message());
  }
  m_committed = true;
}
