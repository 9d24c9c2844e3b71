#include "RtQorApi/QorConfiguration.h"

#include <cstdio>
#include <mutex>
#include <new>
#include <utility>

#include "ConfigurationFile.h"
#include "ConfigurationSchema.h"
#include "ConfigurationState.h"
#include "JsonText.h"
#include "KeptDocument.h"
#include "RtQorApi/FileReplacement.h"
#include "NodeState.h"
#include "RtQorApi/StringTool.h"
#include "StoredNode.h"
#include "TestSeams.h"
#include "TextOut.h"

namespace {

constexpr std::size_t kMaxPacketsPerSystem = 65535;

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

// The message of the last Load or Save in the process, whichever configuration made it: a host reads
// the message of a plug-in's failed save here.
struct SProcessMessage {
  std::mutex mutex;
  QorString text;
};

SProcessMessage& ProcessMessage() {
  static SProcessMessage message;
  return message;
}

void SetProcessMessage(const QorString& text) {
  try {
    SProcessMessage& message = ProcessMessage();
    std::lock_guard<std::mutex> lock(message.mutex);
    message.text = text;
  } catch (...) {
  }
}

HRESULT Fail(CConfigurationState& state, const std::string& message, HRESULT result) {
  try {
    state.lastMessage = CTextCodec::FromUtf8(message);
  } catch (...) {
    state.lastMessage.clear();
  }
  SetProcessMessage(state.lastMessage);
  return result;
}

void Succeed(CConfigurationState& state) {
  state.lastMessage.clear();
  SetProcessMessage(state.lastMessage);
}

std::string InUseMessage(const std::string& file, uint32_t pid) {
  return file + " is in use by another program" + (pid != 0 ? " (pid " + std::to_string(pid) + ")" : std::string());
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

// Ends a lock when the scope ends, unless told to keep it.
class CLockGuard {
 public:
  explicit CLockGuard(CConfigurationLock& lock) : m_lock(&lock) {}
  CLockGuard(const CLockGuard&) = delete;
  CLockGuard& operator=(const CLockGuard&) = delete;
  ~CLockGuard() {
    if (m_lock != nullptr) m_lock->Release();
  }
  void Keep() { m_lock = nullptr; }

 private:
  CConfigurationLock* m_lock;
};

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

// The host counts and indexes a system's packets in 16 bits: a system with more would lose the
// packets past the limit in silence. Empty when every system is within it, else the reason.
std::string PacketLimitProblem(const CNodeState& configuration) {
  for (const std::unique_ptr<CQorNode>& system : configuration.children) {
    const std::size_t count = system->State().Packets().size();
    if (count > kMaxPacketsPerSystem) {
      return "the system \"" + CTextCodec::ToUtf8(system->State().name) + "\" (id " +
             std::to_string(system->State().id) + ") holds " + std::to_string(count) + " channels; a system holds at most " +
             std::to_string(kMaxPacketsPerSystem);
    }
  }
  return std::string();
}

std::string SizeText(uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

// "256 MiB (268435456 bytes)": the load's limit, exact.
std::string LimitText() {
  const std::string bytes = SizeText(CConfigurationFile::MaxBytes());
  const std::string text = CConfigurationFile::MaxBytesText();
  return text == bytes ? text : text + " (" + bytes + ")";
}

// Why a text of size bytes is not written: a load would refuse it.
std::string TooLargeText(uint64_t size) {
  return "the configuration would take " + SizeText(size) + ", more than the " + LimitText() + " that a load reads";
}

}  // namespace

CQorConfiguration::CQorConfiguration() : m_revision(0), m_fileTimeStamp(0) {}

CQorConfiguration::~CQorConfiguration() = default;

HRESULT CQorConfiguration::Load(const WCHAR* path, const WCHAR* driverId) {
  CConfigurationState& cs = ConfigurationState();
  std::string file;
  try {
    Clear();
    cs.lock.Release();
    cs.document = CKeptDocument();
    cs.hasStamp = false;
    cs.idRefused = false;
    cs.lockRefusal.clear();
    cs.lastMessage.clear();
    if (path == nullptr || driverId == nullptr) {
      return Fail(cs, "Load: no file or no driver identifier given", E_INVALIDARG);
    }
    cs.path = path;
    cs.driverId = driverId;
    file = CTextCodec::ToUtf8(path);

    std::string problem;
    // Resolved once: the lock and the read go through the folder found now.
    CResolvedPath resolvedFile;
    if (FAILED(resolvedFile.Resolve(path))) {
      if (resolvedFile.MissingFolder()) return Fail(cs, file + ": cannot be read: there is no such file", QOR_E_FILE);
      return Fail(cs, file + ": cannot be read: " + resolvedFile.Problem(), QOR_E_FILE);
    }
    const QorString resolved = resolvedFile.Text();
    // The lock lasts until the save: what this configuration writes then is built on what it reads now.
    // A lock file that cannot be made (a folder this user may not write), or something at the lock's
    // name that is no lock, leaves the file to be read without one: reading is safe, and a save there
    // needs the lock. Nothing at the lock's name is written or removed.
    uint32_t holder = 0;
    const CConfigurationLock::EResult locked = cs.lock.Acquire(resolvedFile, QorInternal::ConfigurationLockWait(), holder, problem);
    if (locked == CConfigurationLock::EResult::InUse) return Fail(cs, InUseMessage(file, holder), QOR_E_IN_USE);
    // Kept for MeasureSave: a host learns before a step that its save would be refused.
    const std::string lockRefusal = locked == CConfigurationLock::EResult::NotALock ? problem : std::string();
    // Whatever refuses the file below ends the lock: nothing built on it will be saved.
    CLockGuard unlockOnFailure(cs.lock);
    std::string bytes;
    SFileStamp stamp;
    switch (CConfigurationFile::Read(resolvedFile, bytes, stamp, problem)) {
      case CConfigurationFile::EReadResult::Missing:
        return Fail(cs, file + ": cannot be read: there is no such file", QOR_E_FILE);
      case CConfigurationFile::EReadResult::Failed:
        return Fail(cs, file + ": cannot be read: " + problem, QOR_E_FILE);
      case CConfigurationFile::EReadResult::Read:
        break;
    }
    // The whole document is checked before the first factory runs: a refused file builds nothing.
    uint32_t highestId = 0;
    if (!CConfigurationSchema::Parse(bytes, problem) || !CConfigurationSchema::Check(bytes, highestId, problem)) {
      return Fail(cs, file + ": " + problem, QOR_E_FORMAT);
    }
    // New nodes get identifiers above every one in the file, other drivers' systems included.
    cs.ReserveIdsUpTo(highestId);
    CKeptDocument kept = CKeptDocument::Of(bytes, CTextCodec::ToUtf8(cs.driverId));

    // The nodes are read straight from the text: no document is built beside them.
    HRESULT hr = S_OK;
    {
      CReleaseXmlGuard release(*this);
      const CStoredNode root(CJsonText::Document(bytes), "");
      hr = ReadXml(root);
    }
    std::string().swap(bytes);
    if (FAILED(hr)) {
      Clear();
      return Fail(cs, file + ": the tree cannot be built from it (" + Hex(hr) + ")", hr);
    }
    const std::string tooMany = PacketLimitProblem(State());
    if (!tooMany.empty()) {
      Clear();
      return Fail(cs, file + ": " + tooMany, QOR_E_FORMAT);
    }
    for (const std::unique_ptr<CQorNode>& system : State().children) LoadParametersOf(*system);

    cs.document = std::move(kept);
    cs.lockRefusal = lockRefusal;
    cs.hasStamp = true;
    cs.stampPath = resolved;
    cs.stamp = stamp;
    unlockOnFailure.Keep();
    Succeed(cs);
    ++m_revision;
    m_fileTimeStamp = CQorNode::GetTimeStamp();
    return S_OK;
  } catch (const std::bad_alloc&) {
    Clear();
    cs.lock.Release();
    return Fail(cs, file + ": out of memory while loading", E_OUTOFMEMORY);
  } catch (...) {
    Clear();
    cs.lock.Release();
    return Fail(cs, file + ": loading failed (a node raised an error)", E_FAIL);
  }
}

HRESULT CQorConfiguration::Save(const WCHAR* path) {
  CConfigurationState& cs = ConfigurationState();
  std::string file;
  // A save ends the lock of the load before it, whatever its outcome.
  CLockGuard unlock(cs.lock);
  try {
    if (path == nullptr) return Fail(cs, "Save: no file given", E_INVALIDARG);
    file = CTextCodec::ToUtf8(path);
    const std::string driver = CTextCodec::ToUtf8(cs.driverId);
    if (cs.idRefused) {
      return Fail(cs, file + ": not saved: a node could not be made because every node identifier up to " +
                          std::to_string(UINT32_MAX) + " is taken, so the tree is not what was built; nothing was saved",
                  QOR_E_NO_IDENTIFIER);
    }
    if (driver.empty() && (!State().children.empty() || !State().storedOnlyChildren.empty())) {
      return Fail(cs, file + ": not saved: the systems have no driver identifier (Load names the driver)",
                  QOR_E_FORMAT);
    }
    const std::string tooMany = PacketLimitProblem(State());
    if (!tooMany.empty()) return Fail(cs, file + ": not saved: " + tooMany, QOR_E_FORMAT);

    std::string problem;
    CResolvedPath resolvedFile;
    const HRESULT found = resolvedFile.Resolve(path);
    if (FAILED(found)) return Fail(cs, "cannot save " + file + ": " + resolvedFile.Problem(), QOR_E_FILE);
    const QorString resolved = resolvedFile.Text();
    uint32_t holder = 0;
    std::string lockProblem;
    const CConfigurationLock::EResult locked =
        cs.lock.Acquire(resolvedFile, QorInternal::ConfigurationLockWait(), holder, lockProblem);
    if (locked == CConfigurationLock::EResult::InUse) {
      return Fail(cs, InUseMessage(file, holder) + "; nothing was saved", QOR_E_IN_USE);
    }
    if (locked == CConfigurationLock::EResult::NotALock) return Fail(cs, lockProblem + "; nothing was saved", QOR_E_FILE);

    // The file must still be the one this configuration loaded or saved last: what anybody changed
    // since is never overwritten. To a file it never had, the other drivers' systems and the unknown
    // top-level fields come from that file as it is; without a file, from the document of the last
    // load or save. A file there that is not a valid configuration is not overwritten.
    std::string bytes;
    SFileStamp stamp;
    CKeptDocument base;
    uint32_t highestId = 0;
    const CConfigurationFile::EReadResult read = CConfigurationFile::Read(resolvedFile, bytes, stamp, problem);
    if (read == CConfigurationFile::EReadResult::Failed) {
      return Fail(cs, "cannot save " + file + ": the file there cannot be read: " + problem, QOR_E_FILE);
    }
    if (cs.hasStamp && cs.stampPath == resolved && stamp != cs.stamp) {
      return Fail(cs, file + " changed on disk since it was loaded; nothing was saved", QOR_E_CHANGED);
    }
    // Without its lock file (its folder is gone, say) the file is not written; a change found above
    // is the better reason to give.
    if (locked == CConfigurationLock::EResult::Unavailable) return Fail(cs, "cannot save " + file + ": " + lockProblem, QOR_E_FILE);
    // The file this configuration loaded or saved last, unchanged since: it was checked then, its
    // identifiers are reserved and its document is the one kept.
    const bool known = read == CConfigurationFile::EReadResult::Read && cs.hasStamp && cs.stampPath == resolved &&
                       stamp == cs.stamp && cs.document.IsSet();
    if (known) {
      if (CConfigurationFile::IsReadOnly(resolvedFile)) {
        return Fail(cs, file + " is read-only; nothing was saved", QOR_E_READ_ONLY);
      }
      base = cs.document;
    } else if (read == CConfigurationFile::EReadResult::Read) {
      if (!CConfigurationSchema::Parse(bytes, problem) || !CConfigurationSchema::Check(bytes, highestId, problem)) {
        return Fail(cs, file + ": not saved: the file there is not a valid configuration and is left as it is (" +
                            problem + ")",
                    QOR_E_FORMAT);
      }
      // A file this configuration did not load may hold more nodes: nodes made from now on get
      // identifiers above theirs.
      cs.RaiseIdsAbove(highestId);
      if (CConfigurationFile::IsReadOnly(resolvedFile)) {
        return Fail(cs, file + " is read-only; nothing was saved", QOR_E_READ_ONLY);
      }
      base = CKeptDocument::Of(bytes, driver);
    } else {
      base = cs.document.IsSet() ? cs.document : CKeptDocument::Empty();
    }
    // The text is measured and compared with the file's bytes before it is made: the same bytes are
    // not written again (the file keeps its inode, its links and its time) and need not be made at
    // all; other bytes are written from a string of the text's size, made once the old ones are let
    // go (grown by appends, it would hold its old and its new buffer at every growth).
    CTextOut measured = CTextOut::Comparing(bytes);
    base.Write(State(), driver, measured);
    const std::size_t size = measured.Size();
    // Never write what Load would refuse: more bytes than it reads,
    if (size > CConfigurationFile::MaxBytes()) {
      return Fail(cs, file + ": not saved: " + TooLargeText(size) + "; the file is left as it is", QOR_E_FORMAT);
    }
    const bool unchanged = read == CConfigurationFile::EReadResult::Read && measured.IsReference();
    std::string().swap(bytes);
    if (!unchanged) {
      std::string text;
      text.reserve(size);
      CTextOut into = CTextOut::Into(text);
      base.Write(State(), driver, into);
      // or a document it refuses (an identifier set twice, say). The same bytes as the file's passed
      // these checks when the file was loaded or read above.
      if (!CConfigurationSchema::Parse(text, problem) || !CConfigurationSchema::Check(text, highestId, problem)) {
        return Fail(cs, file + ": not saved: " + problem, QOR_E_FORMAT);
      }
      if (!CConfigurationFile::Replace(resolvedFile, text, stamp, problem)) {
        return Fail(cs, "cannot save " + file + ": " + problem, QOR_E_FILE);
      }
    }
    cs.document = std::move(base);
    cs.lockRefusal.clear();
    cs.path = path;
    cs.hasStamp = true;
    cs.stampPath = resolved;
    cs.stamp = stamp;
    Succeed(cs);
    ++m_revision;
    m_fileTimeStamp = CQorNode::GetTimeStamp();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return Fail(cs, file + ": not saved: out of memory", E_OUTOFMEMORY);
  } catch (...) {
    return Fail(cs, file + ": not saved: the document cannot be written", E_FAIL);
  }
}

HRESULT CQorConfiguration::MeasureSave(uint64_t* bytes) {
  CConfigurationState& cs = ConfigurationState();
  std::string file;
  try {
    if (bytes == nullptr) return Fail(cs, "MeasureSave: no place for the size given", E_INVALIDARG);
    file = CTextCodec::ToUtf8(cs.path);
    // Something at the lock's name that is no lock: the save would be refused whatever its size.
    if (!cs.lockRefusal.empty()) return Fail(cs, cs.lockRefusal, QOR_E_NOT_A_LOCK);
    // What a save to the file, unchanged since, starts from: the document of the last load or save.
    const CKeptDocument empty = CKeptDocument::Empty();
    const CKeptDocument& base = cs.document.IsSet() ? cs.document : empty;
    CTextOut measured = CTextOut::Comparing(std::string_view());
    base.Write(State(), CTextCodec::ToUtf8(cs.driverId), measured);
    *bytes = measured.Size();
    if (measured.Size() > CConfigurationFile::MaxBytes()) {
      return Fail(cs, (file.empty() ? std::string() : file + ": ") + "cannot be saved: " + TooLargeText(measured.Size()),
                  QOR_E_FORMAT);
    }
    Succeed(cs);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return Fail(cs, file + ": out of memory while measuring a save", E_OUTOFMEMORY);
  } catch (...) {
    return Fail(cs, file + ": measuring a save failed", E_FAIL);
  }
}

BOOL CQorConfiguration::IsReadOnly(const WCHAR* path) {
  if (path == nullptr) return FALSE;
  try {
    CResolvedPath file;
    if (FAILED(file.Resolve(path))) return FALSE;
    return CConfigurationFile::IsReadOnly(file) ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

BOOL CQorConfiguration::IsFolderReadOnly(const WCHAR* path) {
  if (path == nullptr) return FALSE;
  try {
    CResolvedPath file;
    if (FAILED(file.Resolve(path))) return FALSE;
    return CConfigurationFile::IsFolderReadOnly(file) ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

const WCHAR* CQorConfiguration::GetLastMessage() const { return ConfigurationState().lastMessage.c_str(); }

WCHAR* CQorConfiguration::CopyLastProcessMessage() {
  try {
    SProcessMessage& message = ProcessMessage();
    std::lock_guard<std::mutex> lock(message.mutex);
    return CStringTool::AllocString(message.text.c_str());
  } catch (...) {
    return nullptr;
  }
}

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
