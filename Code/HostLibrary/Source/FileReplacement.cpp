// What the POSIX and the Windows file replacement share: the temporary names, the object's state.
#include "RtQorApi/FileReplacement.h"

#include <cstdio>
#include <new>

#include "FileReplacementState.h"
#include "TestSeams.h"

namespace {

constexpr char kTemporaryInfix[] = ".save-";
constexpr char kTemporarySuffix[] = ".tmp";
// Twelve hex digits carry 48 bits; the width in the "%012llx" of TemporaryNameOf must change
// together with this.
constexpr std::size_t kTemporaryDigits = 12;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The length is compared first, which keeps the later compare and name[i] in range. For "a.json" a
// match has 6 + 6 + 12 + 4 = 28 characters, as in "a.json.save-00000000002a.tmp". The test is
// strict because RemoveLeftovers deletes what matches.
bool IsTemporaryNameOfUtf8(const std::string& name, const std::string& fileName) {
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

}  // namespace

QorString QorInternal::TemporaryNameOf(const QorString& target, uint32_t attempt) {
  // The mask keeps the low 48 bits, so the number never needs more than the twelve digits that the
  // buffer holds. With fixed names, attempt 1 gives "000000000001".
  const uint64_t bits =
      (FixedTemporaryNames() ? attempt : RandomNameBits()) & ((1ull << (4 * kTemporaryDigits)) - 1);
  char digits[kTemporaryDigits + 1];
  std::snprintf(digits, sizeof digits, "%012llx", static_cast<unsigned long long>(bits));
  // Appending to the whole target path keeps the temporary file in the target's folder, where a
  // rename can replace the target in one step.
  return target + CTextCodec::FromUtf8(std::string(kTemporaryInfix) + digits + kTemporarySuffix);
}

CFileReplacement::CFileReplacement() : m_state(new SState) {}

CFileReplacement::~CFileReplacement() {
  // Must run before the delete, as it works on m_state: it closes the handle, removes an
  // uncommitted temporary file and releases the lock.
  Abandon();
  delete m_state;
}

bool CFileReplacement::IsOpen() const { return m_state->handle != SState::kNoHandle; }

bool CFileReplacement::IsInPlace() const { return m_state->inPlace; }

uint64_t CFileReplacement::GetWrittenBytes() const { return m_state->written; }

uint32_t CFileReplacement::GetHolderPid() const { return m_state->holderPid; }

const WCHAR* CFileReplacement::GetTarget() const { return m_state->target.c_str(); }

const WCHAR* CFileReplacement::GetLastMessage() const { return m_state->message.c_str(); }

bool CFileReplacement::IsTemporaryNameOf(const WCHAR* name, const WCHAR* fileName) {
  if (name == nullptr || fileName == nullptr) return false;
  try {
    return IsTemporaryNameOfUtf8(CTextCodec::ToUtf8(name), CTextCodec::ToUtf8(fileName));
  } catch (const std::bad_alloc&) {
    // Without memory the answer is no, so a file that could not be checked is left alone.
    return false;
  }
}
