/*
 * Reads a node's sample rate, parameters and children from its stored element, and gives typed
 * access to the parameters by name. Children come from one factory, CreateChildNode, whether they
 * are read from a file or added by AddChildNode. Exceptions raised while reading or converting are
 * turned into result codes. Apart from the nodes, the code keeps one started flag and host name
 * for the library, guarded by a mutex.
 */
#include "RtQorApi/QorNode.h"

#include <cmath>
#include <mutex>
#include <new>
#include <utility>

#include "Clock.h"
#include "NodeState.h"
#include "RtQorApi/StringTool.h"
#include "StoredNode.h"
#include "TestSeams.h"

namespace {

// Gives the member factory the plain function form that ReadStoredChildren and CreateLinked take.
// The cast holds because only CQorNode's own methods pass this function, each with its own state.
CQorNode* CreateChildOf(CNode& parent, uint16_t nodeKind, uint16_t type) {
  return static_cast<CQorNode&>(parent).CreateChildNode(nodeKind, type);
}

// The library's started flag. Function-local so that it exists whenever a module's static objects
// call in, whatever the order of initialisation.
struct SLibrary {
  // Guards both fields below; each access takes it first.
  std::mutex mutex;
  bool started = false;
  QorString hostName;
};

SLibrary& Library() {
  static SLibrary library;
  return library;
}

}  // namespace

CQorNode::CQorNode() { State().role = ENodeRole::QorNode; }

CQorNode::~CQorNode() = default;

HRESULT CQorNode::ReadXml(const CStoredNode& stored) { return CNode::ReadXml(stored); }

// The base class reads first, and its failure ends the read before anything here is touched. Each
// field taken is struck from the unknown ones, so that a save does not write it twice.
HRESULT CQorNode::ReadPropertyList(const CStoredNode& stored) {
  HRESULT hr = CNode::ReadPropertyList(stored);
  if (FAILED(hr)) return hr;
  try {
    CNodeState& s = State();
    if (const auto rate = stored.Field("sampleRate")) {
      if (!rate->is_number()) return QOR_E_FORMAT;
      s.sampleRate = rate->get<double>();
      CNodeState::Forget(s.unknownFields, "sampleRate");
    }
    // Not const, so that the object can be moved into the state instead of copied. It replaces the
    // earlier parameters as a whole.
    if (auto parameters = stored.Field("parameters")) {
      if (!parameters->is_object()) return QOR_E_FORMAT;
      s.parameters = std::move(*parameters);
      CNodeState::Forget(s.unknownFields, "parameters");
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CQorNode::ReadChildNodeList(const CStoredNode& stored) {
  try {
    // Drops the stored-only children of an earlier read, which would otherwise stay beside the new
    // ones.
    State().storedOnlyChildren.clear();
    // No driver is passed: only systems, read by CQorConfigurationBase, carry one.
    return State().ReadStoredChildren(stored, "children", nullptr, &CreateChildOf);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

BOOL CQorNode::IsQorNode() const { return TRUE; }

uint16_t CQorNode::GetChildNodeCount() const { return static_cast<uint16_t>(State().children.size()); }

// The node keeps ownership of the child; an index past the end gives null.
CNode* CQorNode::GetChildNode(uint16_t index) const {
  const auto& children = State().children;
  return index < children.size() ? children[index].get() : nullptr;
}

void CQorNode::ReleaseXml() { CNode::ReleaseXml(); }

// The base class makes no children of its own.
CQorNode* CQorNode::CreateChildNode(uint16_t /*nodeKind*/, uint16_t /*type*/) { return nullptr; }
// Load calls this with 0 once the whole tree is built, a parent before its children, and does not
// look at the result.
HRESULT CQorNode::LoadParameters(uint32_t /*reserved*/) { return S_OK; }
const WCHAR* CQorNode::GetClassNameW() const { return QOR_TEXT("CQorNode"); }
BOOL CQorNode::IsInQor() const { return FALSE; }

CQorNode* CQorNode::AddChildNode(uint16_t nodeKind, uint16_t type) {
  return State().CreateLinked(nodeKind, type, &CreateChildOf);
}

// The caller sets value->vt to the type it wants before the call. The value is written only on
// success, so a refusal leaves it untouched.
HRESULT CQorNode::ReadParameter(const WCHAR* name, VARIANT* value) const {
  if (name == nullptr || value == nullptr) return E_INVALIDARG;
  try {
    const nlohmann::ordered_json& parameters = State().parameters;
    const auto it = parameters.find(CTextCodec::ToUtf8(name));
    if (it == parameters.end()) return QOR_E_NOT_FOUND;
    const nlohmann::ordered_json& stored = *it;
    switch (value->vt) {
      case VT_R8:
        // Any number will do here: a stored 5 reads as 5.0, whereas a stored 5.0 is refused as
        // VT_UI2 below.
        if (!stored.is_number()) return QOR_E_TYPE_MISMATCH;
        value->dblVal = stored.get<double>();
        return S_OK;
      case VT_UI2:
        // Integers only (written without fraction or exponent), 0 to 65535.
        if (!stored.is_number_integer()) return QOR_E_TYPE_MISMATCH;
        // The JSON library keeps signed and unsigned integers apart, so each is compared in its
        // own type: 65535 passes, 65536 and -1 are refused.
        if (stored.is_number_unsigned() ? stored.get<uint64_t>() > 0xFFFF
                                        : (stored.get<int64_t>() < 0 || stored.get<int64_t>() > 0xFFFF)) {
          return QOR_E_TYPE_MISMATCH;
        }
        value->uiVal = static_cast<USHORT>(CStoredNode::Unsigned(stored));
        return S_OK;
      case VT_BOOL:
        if (!stored.is_boolean()) return QOR_E_TYPE_MISMATCH;
        // VARIANT_TRUE is -1, not 1, so the bool cannot be assigned directly.
        value->boolVal = stored.get<bool>() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
      case VT_BSTR: {
        if (!stored.is_string()) return QOR_E_TYPE_MISMATCH;
        const QorString text = CTextCodec::FromUtf8(stored.get_ref<const std::string&>());
        WCHAR* copy = CStringTool::AllocString(text.c_str());
        if (copy == nullptr) return E_OUTOFMEMORY;
        // The copy passes to the caller. A string already in the VARIANT is overwritten, not
        // freed.
        value->bstrVal = copy;
        return S_OK;
      }
      default:
        return E_INVALIDARG;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// The value is converted completely before the parameters are touched, so a refused or failed
// conversion changes nothing.
HRESULT CQorNode::WriteParameter(const WCHAR* name, const VARIANT* value) {
  if (name == nullptr || value == nullptr || name[0] == 0) return E_INVALIDARG;
  try {
    nlohmann::ordered_json stored;
    switch (value->vt) {
      case VT_R8:
        // The file holds finite numbers only.
        if (!std::isfinite(value->dblVal)) return E_INVALIDARG;
        stored = value->dblVal;
        break;
      case VT_UI2:
        stored = static_cast<uint64_t>(value->uiVal);
        break;
      case VT_BOOL:
        // Only -1 and 0 are accepted; a plain 1 is refused.
        if (value->boolVal != VARIANT_TRUE && value->boolVal != VARIANT_FALSE) return E_INVALIDARG;
        stored = value->boolVal == VARIANT_TRUE;
        break;
      case VT_BSTR:
        // A null BSTR is the empty text.
        stored = CTextCodec::ToUtf8(value->bstrVal);
        break;
      default:
        return E_INVALIDARG;
    }
    // Adds the parameter or replaces it, even with one of another type; a replaced one keeps its
    // place in the order.
    State().parameters[CTextCodec::ToUtf8(name)] = std::move(stored);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

double CQorNode::GetSampleRate() const { return State().sampleRate; }

// Zero is a valid rate; negative, infinite and NaN rates are refused, as is any unit but per
// second.
HRESULT CQorNode::SetSampleRate(double rate, uint32_t unit) {
  if (unit != ET_RATE_UNIT_PER_SECOND || !std::isfinite(rate) || rate < 0.0) return E_INVALIDARG;
  State().sampleRate = rate;
  return S_OK;
}

QOR_TIMESTAMP CQorNode::GetTimeStamp() { return QorInternal::ClockNow(); }
double CQorNode::GetTimeStampFrequency() { return QorInternal::ClockFrequency(); }

// Starts are not counted: a second one is refused and leaves the first host name in place.
HRESULT CQorNode::InitLibrary(const WCHAR* hostName) {
  try {
    SLibrary& library = Library();
    std::lock_guard<std::mutex> lock(library.mutex);
    if (QorInternal::LibraryStartFails()) return E_FAIL;
    if (library.started) return QOR_E_ALREADY_STARTED;
    // The name is copied before the flag is set, so running out of memory leaves the library not
    // started.
    library.hostName = CTextCodec::Copy(hostName);
    library.started = true;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// One call ends the library however many starts were tried, and InitLibrary may then be called
// again.
HRESULT CQorNode::ExitLibrary() {
  try {
    SLibrary& library = Library();
    std::lock_guard<std::mutex> lock(library.mutex);
    if (!library.started) return QOR_E_NOT_STARTED;
    library.started = false;
    library.hostName.clear();
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

BOOL CQorNode::IsLibraryStarted() {
  try {
    SLibrary& library = Library();
    std::lock_guard<std::mutex> lock(library.mutex);
    return library.started ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}
