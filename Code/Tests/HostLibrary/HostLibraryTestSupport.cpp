/*
 * Gives the host library tests their shared tools: text conversion between UTF-8 and the library's
 * 16-bit characters, a small tree of test nodes, a text picture of a tree, and a folder of its own
 * for each test. The configuration, system and module classes create their children through range
 * tables, and both creation and parameter loading append to one call log, so a test can check the
 * order of calls. The fixture resets the library's test settings and empties that log before a
 * test starts. Files are then written, loaded and read back by names inside the test's folder.
 */
#include "HostLibraryTestSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

const char* const kDriverA = "44454D4F-0001-151A-4445-4D4F2D514F52";
const char* const kDriverB = "0BADCAFE-0002-0000-0000-00000000B0B0";
// The null pointer ends the list; the loop in DescribeInto stops at it.
const char* const kParameterNames[] = {"gain", "count", "enabled", "label", nullptr};

// Expects well-formed UTF-8: the lead byte alone decides how many bytes are taken, and
// continuation bytes are not checked.
QorText Q(const std::string& utf8) {
  QorText out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    char32_t c = b;
    std::size_t n = 1;
    if (b >= 0xF0) {
      c = b & 0x07, n = 4;
    } else if (b >= 0xE0) {
      c = b & 0x0F, n = 3;
    } else if (b >= 0xC0) {
      c = b & 0x1F, n = 2;
    }
    // Each continuation byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    // Characters above U+FFFF need a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give
    // D83D and whose lower ten bits give DE00.
    if (c >= 0x10000) {
      out.push_back(static_cast<WCHAR>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<WCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<WCHAR>(c));
    }
  }
  return out;
}

// The reverse of Q for null-terminated text; a null pointer gives an empty string, so results can
// be streamed into messages unchecked.
std::string U8(const WCHAR* text) {
  std::string out;
  for (std::size_t i = 0; text != nullptr && text[i] != 0; ++i) {
    char32_t c = static_cast<uint16_t>(text[i]);
    // The test for the terminator keeps ++i from stepping past the end; a high surrogate in last
    // place is written as three bytes instead.
    if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] != 0) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(text[++i]) - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().u8string());
  // Directory iteration has no specified order, so the names are sorted to compare equal to a
  // literal list.
  std::sort(names.begin(), names.end());
  return names;
}

QorText PathText(const std::filesystem::path& path) {
#ifdef _WIN32
  return path.wstring();
#else
  return path.u16string();
#endif
}

std::vector<std::string>& CallLog() {
  static std::vector<std::string> log;
  return log;
}

namespace {

const CNode& Root(const CNode& node) {
  const CNode* n = &node;
  while (n->GetParent() != nullptr) n = n->GetParent();
  return *n;
}

// Counts from the topmost node, not from this one, so the entry shows how much of the tree existed
// when the parameters were loaded.
void LogParameters(const CNode& node) {
  CallLog().push_back("params " + std::to_string(node.GetId()) + " nodes=" + std::to_string(CountNodes(Root(node))));
}

template <class T>
CQorNode* Make() {
  return new T();
}

// A range of type codes, both ends included, and the function that makes a node for it.
struct SFactoryRow {
  uint16_t first;
  uint16_t last;
  CQorNode* (*create)();
};

// Logs before the lookup, so a refused request is recorded too. Only the type selects the row; the
// kind is merely logged. Type 3 asked of kModules logs "module 33/3" for kind 33 and returns null.
template <std::size_t N>
CQorNode* Create(const SFactoryRow (&table)[N], const char* what, uint16_t nodeKind, uint16_t type) {
  CallLog().push_back(std::string(what) + " " + std::to_string(nodeKind) + "/" + std::to_string(type));
  for (const SFactoryRow& row : table) {
    if (type >= row.first && type <= row.last) return row.create();
  }
  return nullptr;
}

const SFactoryRow kSystems[] = {{1, 1, &Make<CTestSystem>}};
const SFactoryRow kModules[] = {{1, 2, &Make<CTestModule>}};
const SFactoryRow kPackets[] = {{1, 3, &Make<CTestPacket>}, {4, 4, &Make<CPlainPacket>}};

// Shows the exact bit pattern, so that values differing only in the last bit, or 0.0 and -0.0,
// stay distinct: 1.0 gives 3FF0000000000000.
std::string Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  char text[24];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(bits));
  return text;
}

// Writes one line per node, parent before children, indented by two spaces per level.
void DescribeInto(const CNode& node, int depth, std::ostringstream& out) {
  out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << "id=" << node.GetId() << " kind=" << node.GetNodeKind()
      << " type=" << node.GetTypeCode() << " nodeType=" << node.GetType() << " name=\"" << U8(node.GetName())
      << "\" active=" << node.IsActive() << " valid=" << node.IsValid();
  if (node.IsQorNode()) {
    const auto& q = static_cast<const CQorNode&>(node);
    out << " rate=" << Bits(q.GetSampleRate());
    for (const char* const* name = kParameterNames; *name != nullptr; ++name) {
      const QorText key = Q(*name);
      VARIANT v{};
      // The type in vt is what the read is asked for, so it is set anew before each try. A type
      // that the parameter refuses simply leaves no entry in the line.
      v.vt = VT_R8;
      if (q.ReadParameter(key.c_str(), &v) >= 0) out << " " << *name << ":r8=" << Bits(v.dblVal);
      v.vt = VT_UI2;
      if (q.ReadParameter(key.c_str(), &v) >= 0) out << " " << *name << ":ui2=" << v.uiVal;
      v.vt = VT_BOOL;
      if (q.ReadParameter(key.c_str(), &v) >= 0) out << " " << *name << ":bool=" << v.boolVal;
      v.vt = VT_BSTR;
      if (q.ReadParameter(key.c_str(), &v) >= 0) {
        out << " " << *name << ":bstr=\"" << U8(v.bstrVal) << "\"";
        // The string handed out by the read belongs to the caller and is freed once printed.
        CStringTool::FreeString(v.bstrVal);
      }
    }
  }
  if (node.IsChannel()) {
    const auto& p = static_cast<const CPacket&>(node);
    unsigned char noValue[8] = {};
    const uint16_t count = p.GetNoValue(noValue, sizeof noValue);
    out << " dataType=" << p.GetDataType() << " noValue=";
    for (uint16_t i = 0; i < count; ++i) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", noValue[i]);
      out << hex;
    }
    out << " sensor=" << p.GetSensorMode() << " min=" << Bits(p.GetMinimum()) << " max=" << Bits(p.GetMaximum())
        << " unit=\"" << U8(p.GetUnit()) << "\" direction=" << p.GetDataDirection() << " bus=" << p.GetBusFormat()
        << " length=" << p.GetDataLength();
  }
  out << "\n";
  for (uint16_t i = 0; i < node.GetChildNodeCount(); ++i) DescribeInto(*node.GetChildNode(i), depth + 1, out);
}

}  // namespace

HRESULT CTestPacket::LoadParameters(uint32_t /*reserved*/) {
  LogParameters(*this);
  VARIANT v{};
  v.vt = VT_R8;
  // A failed read leaves m_gain as it was, and the load still succeeds.
  if (ReadParameter(QOR_TEXT("gain"), &v) >= 0) m_gain = v.dblVal;
  return S_OK;
}

CQorNode* CTestModule::CreateChildNode(uint16_t nodeKind, uint16_t type) { return Create(kPackets, "packet", nodeKind, type); }

HRESULT CTestModule::LoadParameters(uint32_t /*reserved*/) {
  LogParameters(*this);
  return S_OK;
}

CQorNode* CTestSystem::CreateChildNode(uint16_t nodeKind, uint16_t type) { return Create(kModules, "module", nodeKind, type); }

HRESULT CTestSystem::LoadParameters(uint32_t /*reserved*/) {
  LogParameters(*this);
  return S_OK;
}

CQorNode* CTestConfiguration::CreateSystem(uint16_t nodeKind, uint16_t type) { return Create(kSystems, "system", nodeKind, type); }

// Counts the node itself as well, so a leaf gives 1.
uint32_t CountNodes(const CNode& node) {
  uint32_t count = 1;
  for (uint16_t i = 0; i < node.GetChildNodeCount(); ++i) count += CountNodes(*node.GetChildNode(i));
  return count;
}

std::string Describe(const CNode& node) {
  std::ostringstream out;
  // A node that has no parent and is no CQorNode is taken for a configuration; its systems start
  // at depth 0. A detached CQorNode is described itself.
  if (node.GetParent() == nullptr && !node.IsQorNode()) {
    // A configuration: its systems only.
    for (uint16_t i = 0; i < node.GetChildNodeCount(); ++i) DescribeInto(*node.GetChildNode(i), 0, out);
  } else {
    DescribeInto(node, 0, out);
  }
  return out.str();
}

void HostLibraryTest::SetUp() {
  QorTest::Reset();
  CallLog().clear();
  static std::atomic<unsigned> counter{0};
  // Random part: the same program may run at once from several build folders.
  static const unsigned run = std::random_device()();
  // The random part separates processes and the counter separates tests within one, so parallel
  // runs do not share files.
  m_folder = std::filesystem::temp_directory_path() /
             ("rtqor-" + std::to_string(run) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(m_folder);
  std::filesystem::create_directories(m_folder);
}

void HostLibraryTest::TearDown() {
  QorTest::Reset();
  // With an error code remove_all does not throw, so a folder that cannot be deleted does not fail
  // the test.
  std::error_code ignored;
  std::filesystem::remove_all(m_folder, ignored);
}

void HostLibraryTest::Write(const std::string& name, const std::string& bytes) const {
  // Binary mode keeps line ends as given, so tests can compare bytes.
  std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << File(name);
}

// A file that cannot be opened reads as an empty string, not as a failure.
std::string HostLibraryTest::Read(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void HostLibraryTest::MustLoad(CQorConfiguration& configuration, const std::string& name, const char* driver) const {
  const HRESULT hr = configuration.Load(FileText(name).c_str(), Q(driver).c_str());
  // A failed assertion returns from this helper only; the calling test carries on unless it checks
  // for the failure.
  ASSERT_EQ(hr, S_OK) << U8(configuration.GetLastMessage());
}
