// What the POSIX and the Windows file operations of a configuration file share: the hash of a
// file's bytes, the size limit's text.
#include "ConfigurationFile.h"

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
