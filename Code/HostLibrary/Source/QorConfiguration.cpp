#include "RtQorApi/QorConfiguration.h"

#include <cstdio>
#include <mutex>
#include <new>
#include <utility>

#include "ConfigurationFile.h"
#include "ConfigurationSchema.h"
#include "ConfigurationState.h"
#include "NodeState.h"
#include "NodeWriter.h"
#include "StoredNode.h"

namespace {

using json = nlohmann::ordered_json;

struct STrace {
  // Recursive: a sink may trace, or change the sink, without deadlocking.
  std::recursive_mutex mutex;
  QOR_TRACE_SINK sink = nullptr;
  void* context = nullptr;
};

STrace& Trace() {
  static STrace trace;
  return trace;
}

HRESULT Fail(CConfigurationState& state, const std::string& message, HRESULT result) {
  try {
    state.lastMessage = CTextCodec::FromUtf8(message);
  } catch (...) {
    state.lastMessage.clear();
  }
  return result;
}

std::string Hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
  return text;
}

// Pre-order: a node's parameters are read before its children's.
void LoadParametersOf(CQorNode& node) {
  node.LoadParameters(0);
  for (const std::unique_ptr<CQorNode>& child : node.State().children) LoadParametersOf(*child);
}

// Drops the element pointers of a read, also when it ends by an exception.
class CReleaseXmlGuard {
 public:
  explicit CReleaseXmlGuard(CNode& node) : m_node(node) {}
  CReleaseXmlGuard(const CReleaseXmlGuard&) = delete;
  CReleaseXmlGuard& operator=(const CReleaseXmlGuard&) = delete;
  ~CReleaseXmlGuard() { m_node.ReleaseXml(); }

 private:
  CNode& m_node;
};

// Puts this driver's systems (ours, in order) into base: one into each place that held a system of
// the driver, the rest after the last of those places (at the end when there was none); places left
// over are dropped. Every other system stays where it is.
void MergeSystems(json& base, json&& ours, const std::string& driver) {
  json merged = json::array();
  const auto isOurs = [&driver](const json& system) {
    if (driver.empty()) return false;
    const auto it = system.find("driver");
    return it != system.end() && it->is_string() &&
           CConfigurationState::SameDriver(it->get_ref<const std::string&>(), driver);
  };
  const auto found = base.find("systems");
  std::size_t next = 0;
  if (found != base.end()) {
    const json& systems = *found;
    std::size_t last = systems.size();
    for (std::size_t i = 0; i < systems.size(); ++i) {
      if (isOurs(systems[i])) last = i;
    }
    for (std::size_t i = 0; i < systems.size(); ++i) {
      if (!isOurs(systems[i])) {
        merged.push_back(systems[i]);
        continue;
      }
      if (next < ours.size()) merged.push_back(std::move(ours[next++]));
      if (i == last) {
        while (next < ours.size()) merged.push_back(std::move(ours[next++]));
      }
    }
  }
  while (next < ours.size()) merged.push_back(std::move(ours[next++]));
  base["systems"] = std::move(merged);
}

}  // namespace

CQorConfiguration::CQorConfiguration() : m_revision(0), m_fileTimeStamp(0) {}

CQorConfiguration::~CQorConfiguration() = default;

HRESULT CQorConfiguration::Load(const WCHAR* path, const WCHAR* driverId) {
  CConfigurationState& cs = ConfigurationState();
  std::string file;
  try {
    Clear();
    cs.document = nullptr;
    cs.lastMessage.clear();
    if (path == nullptr || driverId == nullptr) {
      return Fail(cs, "Load: no file or no driver identifier given", E_INVALIDARG);
    }
    cs.path = path;
    cs.driverId = driverId;
    file = CTextCodec::ToUtf8(path);

    std::string bytes;
    std::string problem;
    switch (CConfigurationFile::Read(path, bytes, problem)) {
      case CConfigurationFile::EReadResult::Missing:
        return Fail(cs, file + ": cannot be read: there is no such file", QOR_E_FILE);
      case CConfigurationFile::EReadResult::Failed:
        return Fail(cs, file + ": cannot be read: " + problem, QOR_E_FILE);
      case CConfigurationFile::EReadResult::Read:
        break;
    }
    // The whole document is checked before the first factory runs: a refused file builds nothing.
    json document;
    uint32_t highestId = 0;
    if (!CConfigurationSchema::Parse(bytes, document, problem) ||
        !CConfigurationSchema::Check(document, highestId, problem)) {
      return Fail(cs, file + ": " + problem, QOR_E_FORMAT);
    }
    bytes.clear();
    // New nodes get identifiers above every one in the file, other drivers' systems included.
    cs.ReserveIdsUpTo(highestId);

    HRESULT hr = S_OK;
    {
      CReleaseXmlGuard release(*this);
      const CStoredNode root(document, "");
      hr = ReadXml(root);
    }
    if (FAILED(hr)) {
      Clear();
      return Fail(cs, file + ": the tree cannot be built from it (" + Hex(hr) + ")", hr);
    }
    for (const std::unique_ptr<CQorNode>& system : State().children) LoadParametersOf(*system);

    cs.document = std::move(document);
    ++m_revision;
    m_fileTimeStamp = CQorNode::GetTimeStamp();
    return S_OK;
  } catch (const std::bad_alloc&) {
    Clear();
    return Fail(cs, file + ": out of memory while loading", E_OUTOFMEMORY);
  } catch (...) {
    Clear();
    return Fail(cs, file + ": loading failed (a node raised an error)", E_FAIL);
  }
}

HRESULT CQorConfiguration::Save(const WCHAR* path) {
  CConfigurationState& cs = ConfigurationState();
  std::string file;
  try {
    if (path == nullptr) return Fail(cs, "Save: no file given", E_INVALIDARG);
    file = CTextCodec::ToUtf8(path);
    const std::string driver = CTextCodec::ToUtf8(cs.driverId);
    json ours = CNodeWriter::WriteChildren(State(), &driver);
    if (driver.empty() && !ours.empty()) {
      return Fail(cs, file + ": not saved: the systems have no driver identifier (Load names the driver)",
                  QOR_E_FORMAT);
    }

    // The other drivers' systems and the unknown top-level fields come from the file as it is now on
    // disk (another program may have changed it since the load); without a file, from the document of
    // the last load or save. A file there that is not a valid configuration is not overwritten.
    std::string bytes;
    std::string problem;
    json base;
    uint32_t highestId = 0;
    switch (CConfigurationFile::Read(path, bytes, problem)) {
      case CConfigurationFile::EReadResult::Read:
        if (!CConfigurationSchema::Parse(bytes, base, problem) ||
            !CConfigurationSchema::Check(base, highestId, problem)) {
          return Fail(cs, file + ": not saved: the file there is not a valid configuration and is left as it is (" +
                              problem + ")",
                      QOR_E_FORMAT);
        }
        // Another program may have added nodes since the load: nodes made from now on get identifiers
        // above theirs.
        cs.RaiseIdsAbove(highestId);
        break;
      case CConfigurationFile::EReadResult::Missing:
        base = cs.document.is_object() ? cs.document : CConfigurationSchema::Empty();
        break;
      case CConfigurationFile::EReadResult::Failed:
        return Fail(cs, file + ": not saved: the file there cannot be read: " + problem, QOR_E_FILE);
    }
    MergeSystems(base, std::move(ours), driver);
    // Never write what Load would refuse (an identifier set twice, say).
    if (!CConfigurationSchema::Check(base, highestId, problem)) {
      return Fail(cs, file + ": not saved: " + problem, QOR_E_FORMAT);
    }
    const std::string text = base.dump(2) + "\n";
    if (!CConfigurationFile::Replace(path, text, problem)) {
      return Fail(cs, file + ": not saved: " + problem, QOR_E_FILE);
    }
    cs.document = std::move(base);
    cs.path = path;
    cs.lastMessage.clear();
    ++m_revision;
    m_fileTimeStamp = CQorNode::GetTimeStamp();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return Fail(cs, file + ": not saved: out of memory", E_OUTOFMEMORY);
  } catch (...) {
    return Fail(cs, file + ": not saved: the document cannot be written", E_FAIL);
  }
}

const WCHAR* CQorConfiguration::GetLastMessage() const { return ConfigurationState().lastMessage.c_str(); }

void CQorConfiguration::TraceInformation(const WCHAR* source, const WCHAR* text) {
  try {
    STrace& trace = Trace();
    std::lock_guard<std::recursive_mutex> lock(trace.mutex);
    if (trace.sink == nullptr) return;
    trace.sink(trace.context, source != nullptr ? source : QOR_TEXT(""), text != nullptr ? text : QOR_TEXT(""));
  } catch (...) {
    // A trace line is never worth a failure of its caller.
  }
}

void CQorConfiguration::SetTraceSink(QOR_TRACE_SINK sink, void* context) {
  try {
    STrace& trace = Trace();
    std::lock_guard<std::recursive_mutex> lock(trace.mutex);
    trace.sink = sink;
    trace.context = context;
  } catch (...) {
  }
}
