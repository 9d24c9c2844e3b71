// What the POSIX and the Windows file operations of a configuration file share: the temporary
// names, the hash of a file's bytes.
#include "ConfigurationFile.h"

#include <atomic>
#include <cstdio>

#include "TestSeams.h"
#include "TimingInternal.h"

#ifdef _WIN32
#  include <process.h>
#else
#  include <unistd.h>
#endif

namespace {

uint64_t ProcessId() {
#ifdef _WIN32
  return static_cast<uint64_t>(::_getpid());
#else
  return static_cast<uint64_t>(::getpid());
#endif
}

constexpr char kTemporaryInfix[] = ".save-";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr std::size_t kTemporaryDigits = 12;

// splitmix64: spreads the bits of a counter over the whole word.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The names need not be unpredictable: the file is created exclusively and a taken name is skipped.
// They only need to differ between processes and saves, so that two saves rarely try the same one.
uint64_t NameBits(uint32_t attempt) {
  if (QorInternal::FixedTemporaryNames()) return attempt;
  static std::atomic<uint64_t> counter{0};
  const uint64_t seed = (ProcessId() << 40) ^ static_cast<uint64_t>(QorInternal::MonotonicNow()) ^
                        (counter.fetch_add(1) << 20) ^ attempt;
  return Mix(seed);
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

QorString CConfigurationFile::TemporaryName(const QorString& path, uint32_t attempt) {
  const uint64_t bits = NameBits(attempt) & ((1ull << (4 * kTemporaryDigits)) - 1);
  char digits[kTemporaryDigits + 1];
  std::snprintf(digits, sizeof digits, "%012llx", static_cast<unsigned long long>(bits));
  return path + CTextCodec::FromUtf8(std::string(kTemporaryInfix) + digits + kTemporarySuffix);
}

bool CConfigurationFile::IsTemporaryNameOf(const std::string& name, const std::string& fileName) {
  const std::string prefix = fileName + kTemporaryInfix;
  const std::size_t suffixLength = sizeof kTemporarySuffix - 1;
  if (name.size() != prefix.size() + kTemporaryDigits + suffixLength) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(prefix.size() + kTemporaryDigits, suffixLength, kTemporarySuffix) != 0) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + kTemporaryDigits; ++i) {
    if (!IsHexDigit(name[i])) return false;
  }
  return true;
}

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
