// What the POSIX and the Windows file replacement share: the temporary names, the object's state.
#include "RtQorApi/FileReplacement.h"

#include <cstdio>
#include <new>

#include "FileReplacementState.h"
#include "TestSeams.h"

namespace {

// A temporary name is the stem of the target's name, this infix, the hex digits and the suffix.
// TemporaryNameOf builds it and IsTemporaryNameOfUtf8 recognises it, so both must follow a change
// of the pattern.
constexpr char kTemporaryInfix[] = ".save-";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr std::size_t kTemporaryDigits = 12;

// Lower case only, as the %llx in TemporaryNameOf writes them.
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// sizeof counts the terminating zero of each array, hence the two subtractions: 6 + 12 + 4 = 22
// characters.
constexpr std::size_t kTemporaryRoom = sizeof kTemporaryInfix - 1 + kTemporaryDigits + sizeof kTemporarySuffix - 1;

// The system's limit of one name: 255 bytes (POSIX file systems) or 255 UTF-16 units (Windows).
constexpr std::size_t kNameLimit = 255;

// The part of fileName that a name of room more characters begins with: the whole name, or as much
// of its start as leaves room for the rest within the system's limit of a name (cut between whole
// characters).
std::string StemOf(const std::string& fileName, std::size_t room = kTemporaryRoom) {
#ifdef _WIN32
  // The limit counts UTF-16 units here, so the length is measured on the converted name and not on
  // the UTF-8 bytes.
  const QorString wide = CTextCodec::FromUtf8(fileName);
  if (wide.size() + room <= kNameLimit) return fileName;
  std::size_t keep = kNameLimit - room;
  // A high surrogate as the last unit kept would lose its other half, so it is dropped too.
  if (keep > 0 && wide[keep - 1] >= 0xD800 && wide[keep - 1] <= 0xDBFF) --keep;
  return CTextCodec::ToUtf8(wide.substr(0, keep));
#else
  if (fileName.size() + room <= kNameLimit) return fileName;
  // With the 22 characters of a temporary name, 233 bytes are kept. If the byte at the cut
  // continues a UTF-8 character, the cut moves back to where that character starts. room must not
  // exceed kNameLimit, as the subtraction is unsigned.
  std::size_t keep = kNameLimit - room;
  while (keep > 0 && (static_cast<unsigned char>(fileName[keep]) & 0xC0) == 0x80) --keep;
  return fileName.substr(0, keep);
#endif
}

bool IsTemporaryNameOfUtf8(const std::string& name, const std::string& fileName) {
  const std::string prefix = StemOf(fileName) + kTemporaryInfix;
  const std::size_t suffixLength = sizeof kTemporarySuffix - 1;
  // The exact length comes first, so that the comparisons and the digit loop below stay inside
  // name.
  if (name.size() != prefix.size() + kTemporaryDigits + suffixLength) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(prefix.size() + kTemporaryDigits, suffixLength, kTemporarySuffix) != 0) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + kTemporaryDigits; ++i) {
    if (!IsHexDigit(name[i])) return false;
  }
  return true;
}

}  // namespace

QorString QorInternal::TemporaryNameOf(const QorString& name, uint32_t attempt) {
  // The mask keeps 48 bits, which is what 12 hex digits can show, so the text always fits the
  // buffer. With fixed names, attempt 1 for "c.json" gives "c.json.save-000000000001.tmp".
  const uint64_t bits =
      (FixedTemporaryNames() ? attempt : RandomNameBits()) & ((1ull << (4 * kTemporaryDigits)) - 1);
  char digits[kTemporaryDigits + 1];
  // The width in the format repeats kTemporaryDigits and has to change with it.
  std::snprintf(digits, sizeof digits, "%012llx", static_cast<unsigned long long>(bits));
  return CTextCodec::FromUtf8(StemOf(CTextCodec::ToUtf8(name)) + kTemporaryInfix + digits + kTemporarySuffix);
}

// Shortens name only when the suffix would push it over the limit: with a suffix of 5 ASCII
// characters, names of up to 250 stay whole.
QorString QorInternal::NameWithSuffix(const QorString& name, const std::string& suffix) {
  return CTextCodec::FromUtf8(StemOf(CTextCodec::ToUtf8(name), suffix.size()) + suffix);
}

CFileReplacement::CFileReplacement() : m_state(new SState) {}

CFileReplacement::~CFileReplacement() {
  // Has to come before the delete, while the state still exists.
  Abandon();
  delete m_state;
}

HRESULT CFileReplacement::Open(const WCHAR* path, uint32_t options) {
  // An object can be opened again: whatever an earlier Open left is given up first, then the
  // results the getters report are reset.
  Abandon();
  SState& s = *m_state;
  s.message.clear();
  s.written = 0;
  s.holderPid = 0;
  if (path == nullptr || *path == 0) return s.Fail(E_INVALIDARG, "no file name");
  try {
    // Before anything looks at the path.
    const std::string refused = QorInternal::RefusalBeforeResolution(path, options);
    if (!refused.empty()) return s.Fail(QOR_E_REFUSED, refused);
    const HRESULT found = s.resolved.Resolve(path);
    if (FAILED(found)) return s.Fail(found, s.resolved.Problem());
  } catch (const std::bad_alloc&) {
    Abandon();
    return E_OUTOFMEMORY;
  }
  return OpenResolved(options);
}

bool CFileReplacement::IsOpen() const { return m_state->handle != SState::kNoHandle; }

bool CFileReplacement::IsInPlace() const { return m_state->inPlace; }

uint64_t CFileReplacement::GetWrittenBytes() const { return m_state->written; }

uint32_t CFileReplacement::GetHolderPid() const { return m_state->holderPid; }

const WCHAR* CFileReplacement::GetTarget() const { return m_state->target.c_str(); }

// The text belongs to the object, and the next Open or MakeFolder clears it; copy it to keep it
// longer.
const WCHAR* CFileReplacement::GetLastMessage() const { return m_state->message.c_str(); }

HRESULT CFileReplacement::MakeFolder(const WCHAR* path) {
  SState& s = *m_state;
  s.message.clear();
  if (path == nullptr || *path == 0) return s.Fail(E_INVALIDARG, "no folder name");
  try {
    const QorString wanted(path);
    // The second round is for a parent that was missing: the first makes it, and the path is then
    // resolved afresh.
    for (int attempt = 0; attempt < 2; ++attempt) {
      CResolvedPath folder;
      const HRESULT found = folder.Resolve(wanted);
      if (FAILED(found) && folder.MissingFolder() && attempt == 0) {
        // A parent is missing: made first, then this one.
        const std::size_t separator = wanted.find_last_of(QorString(QOR_TEXT("/\\")), wanted.size() > 1 ? wanted.size() - 2 : 0);
        // The search skips the last character, so a closing separator does not count: "a/b/" is
        // split at index 1 and gives the parent "a". With no separator, or only one at the very
        // start, there is no parent to make and the first error stands.
        if (separator == QorString::npos || separator == 0) return s.Fail(found, folder.Problem());
        const HRESULT parent = MakeFolder(wanted.substr(0, separator).c_str());
        // The inner call works on the same state, so its message already says why the parent
        // failed.
        if (FAILED(parent)) return parent;
        continue;
      }
      if (FAILED(found)) return s.Fail(found, folder.Problem());
      // A folder that is already there counts as success, so the call can be repeated.
      if (folder.Status().kind == SNodeStatus::EKind::Folder) return S_OK;
      if (folder.Status().Exists()) return s.Fail(QOR_E_FILE, "it is no folder");
      std::string why;
      if (!QorInternal::MakeFolderIn(folder, why)) return s.Fail(QOR_E_FILE, why);
      return S_OK;
    }
    return s.Fail(QOR_E_FILE, "its folder cannot be made");
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

bool CFileReplacement::IsTemporaryNameOf(const WCHAR* name, const WCHAR* fileName) {
  if (name == nullptr || fileName == nullptr) return false;
  try {
    return IsTemporaryNameOfUtf8(CTextCodec::ToUtf8(name), CTextCodec::ToUtf8(fileName));
  } catch (const std::bad_alloc&) {
    // When memory runs out the answer is no, so a name that could not be compared is not reported
    // as a temporary one.
    return false;
  }
}
