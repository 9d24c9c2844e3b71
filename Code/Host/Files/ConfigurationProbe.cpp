/*
 * Decides whether a file or a byte string is a JSON object with an outer "format" member. The file
 * is read in blocks and fed to a character-by-character scanner whose state lasts between blocks,
 * so a key split across two blocks is still matched. Reading stops as soon as the scanner reaches
 * a verdict.
 */
#include "ConfigurationProbe.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace {

// What a load reads at most: a larger file is refused by every load, so it is no configuration.
constexpr uint64_t kLargestConfiguration = 256ull * 1024 * 1024;
constexpr std::size_t kBlock = 65536;

// A JSON scanner that follows just enough of the grammar to tell the keys of the outer object.
class CTopLevelKeys {
 public:
  // Found and NotAnObject are final, since Feed ignores further bytes; Going means undecided.
  enum class EState { Going, Found, NotAnObject };

  EState Feed(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count && m_state == EState::Going; ++i) Step(bytes[i]);
    return m_state;
  }

 private:
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  void Step(char c) {
    if (m_inString) {
      StringStep(c);
      return;
    }
    if (IsSpace(c)) return;
    if (!m_started) {
      // A byte-order mark is allowed before the object.
      if (m_bom < 3 && static_cast<unsigned char>(c) == kBom[m_bom]) {
        ++m_bom;
        return;
      }
      m_started = true;
      // A partial byte-order mark is refused: EF BB followed by '{' leaves m_bom at 2.
      if (c != '{' || (m_bom != 0 && m_bom != 3)) {
        m_state = EState::NotAnObject;
        return;
      }
      m_depth = 1;
      m_expectKey = true;
      return;
    }
    // Only the colon makes the string a member name. Spaces were skipped above, so "format" : 1
    // matches too.
    if (m_keyEnded) {
      m_keyEnded = false;
      if (c == ':' && m_key == "format") {
        m_state = EState::Found;
        return;
      }
    }
    switch (c) {
      case '"':
        m_inString = true;
        // Must be computed before m_expectKey is cleared. In {"a":"format"} the second string is a
        // value and is not collected.
        m_collecting = m_depth == 1 && m_expectKey;
        m_key.clear();
        m_expectKey = false;
        return;
      case '{':
      case '[':
        ++m_depth;
        return;
      case '}':
      case ']':
        if (--m_depth <= 0) m_state = EState::NotAnObject;  // the object ended without the member
        return;
      case ',':
        if (m_depth == 1) m_expectKey = true;
        return;
      default:
        return;
    }
  }

  void StringStep(char c) {
    if (m_escaped) {
      m_escaped = false;
      if (m_collecting) m_key += '\\';  // an escaped key is no plain "format"
      return;
    }
    if (c == '\\') {
      m_escaped = true;
      return;
    }
    if (c == '"') {
      m_inString = false;
      m_keyEnded = m_collecting;
      m_collecting = false;
      return;
    }
    // Cutting at sixteen characters cannot create a match, as "format" has six.
    if (m_collecting && m_key.size() < 16) m_key += c;
  }

  static constexpr unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};
  EState m_state = EState::Going;
  bool m_started = false;
  int m_bom = 0;
  long m_depth = 0;
  bool m_inString = false;
  bool m_escaped = false;
  bool m_collecting = false;
  bool m_expectKey = false;
  bool m_keyEnded = false;
  std::string m_key;
};

}  // namespace

bool CConfigurationProbe::HoldsTopLevelFormat(const std::string& bytes) {
  CTopLevelKeys keys;
  // Input that ends while still Going, such as a truncated object, counts as no configuration.
  return keys.Feed(bytes.data(), bytes.size()) == CTopLevelKeys::EState::Found;
}

bool CConfigurationProbe::IsConfiguration(const std::string& path) {
  const std::filesystem::path file = std::filesystem::u8path(path);
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return false;
  const uintmax_t size = std::filesystem::file_size(file, error);
  if (error || size > kLargestConfiguration) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  CTopLevelKeys keys;
  std::vector<char> block(kBlock);
  uint64_t read = 0;
  while (in && read < kLargestConfiguration) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    // A short last block sets the stream's fail state but still delivers bytes, so they are
    // scanned before the loop tests the stream again.
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    read += got;
    const CTopLevelKeys::EState state = keys.Feed(block.data(), got);
    if (state != CTopLevelKeys::EState::Going) return state == CTopLevelKeys::EState::Found;
  }
  return false;
}
