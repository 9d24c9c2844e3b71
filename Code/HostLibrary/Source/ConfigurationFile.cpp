// What the POSIX and the Windows file operations of a configuration file share: the hash of a
// file's bytes, the size limit's text, the replacement of the file.
#include "ConfigurationFile.h"

#include "FileReplacementState.h"
#include "TestSeams.h"

uint64_t CConfigurationFile::Hash(const std::string& bytes) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ull;
  }
  return hash;
}

uint64_t CConfigurationFile::MaxBytes() { return QorInternal::ConfigurationMaxBytes(); }

std::string CConfigurationFile::MaxBytesText() {
  const uint64_t limit = MaxBytes();
  constexpr uint64_t kMiB = 1024 * 1024;
  return limit % kMiB == 0 ? std::to_string(limit / kMiB) + " MiB" : std::to_string(limit) + " bytes";
}

bool CConfigurationFile::Replace(CResolvedPath& file, const std::string& bytes, SFileStamp& stamp, std::string& problem) {
  // The caller holds the file's lock, so the replacement takes none of its own. The resolution that
  // was locked and read is the one written through: the path is not resolved again.
  CFileReplacement replacement;
  replacement.m_state->resolved.TakeFrom(file);
  HRESULT result = replacement.OpenResolved(0);
  if (SUCCEEDED(result)) result = replacement.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (SUCCEEDED(result)) result = replacement.Commit();
  if (FAILED(result)) {
    problem = result == E_OUTOFMEMORY ? "out of memory" : CTextCodec::ToUtf8(replacement.GetLastMessage());
    return false;
  }
  stamp.exists = true;
  stamp.size = bytes.size();
  stamp.modified = replacement.m_state->committed.modified;
  stamp.hash = Hash(bytes);
  return true;
}
