/*
 * Keeps a growable array of node pointers with 16-bit sizes. The array owns its storage but not
 * the nodes, so copies share the same nodes and destruction leaves them alone. Storage is replaced
 * only when a larger one has been obtained, which keeps the old content intact on failure.
 */
#include "RtQorApi/NodeArray.h"

#include <new>

namespace {

constexpr uint32_t kMaxEntries = 65535;
constexpr uint32_t kFirstCapacity = 16;

}  // namespace

CNodeArray::CNodeArray() : m_ppNodes(nullptr), m_size(0), m_capacity(0) {}

// A copy that cannot get its storage starts empty: the copy constructor has no way to report.
CNodeArray::CNodeArray(const CNodeArray& other) : m_ppNodes(nullptr), m_size(0), m_capacity(0) {
  if (other.m_size == 0) return;
  m_ppNodes = new (std::nothrow) CNode*[other.m_size];
  if (m_ppNodes == nullptr) return;
  for (uint16_t i = 0; i < other.m_size; ++i) m_ppNodes[i] = other.m_ppNodes[i];
  m_size = other.m_size;
  m_capacity = other.m_size;
}

// When the storage cannot grow, the array keeps what it held.
CNodeArray& CNodeArray::operator=(const CNodeArray& other) {
  if (this == &other) return *this;
  if (other.m_size > m_capacity) {
    CNode** grown = new (std::nothrow) CNode*[other.m_size];
    if (grown == nullptr) return *this;
    // The old storage goes only after the new one exists; storage that is already large enough is
    // reused.
    delete[] m_ppNodes;
    m_ppNodes = grown;
    m_capacity = other.m_size;
  }
  for (uint16_t i = 0; i < other.m_size; ++i) m_ppNodes[i] = other.m_ppNodes[i];
  m_size = other.m_size;
  return *this;
}

CNodeArray::~CNodeArray() { delete[] m_ppNodes; }

HRESULT CNodeArray::SetSize(uint16_t size) {
  if (size > m_capacity) {
    CNode** grown = new (std::nothrow) CNode*[size];
    if (grown == nullptr) return E_OUTOFMEMORY;
    for (uint16_t i = 0; i < m_size; ++i) grown[i] = m_ppNodes[i];
    delete[] m_ppNodes;
    m_ppNodes = grown;
    m_capacity = size;
  }
  // Shrinking keeps the storage, so old pointers may remain past the end. Going from 5 to 2 and
  // then to 4 entries clears entries 2 and 3 here.
  for (uint32_t i = m_size; i < size; ++i) m_ppNodes[i] = nullptr;
  m_size = size;
  return S_OK;
}

HRESULT CNodeArray::Add(CNode* node) {
  if (m_size >= kMaxEntries) return E_INVALIDARG;
  if (m_size == m_capacity) {
    uint32_t capacity = m_capacity == 0 ? kFirstCapacity : 2u * m_capacity;
    // Doubling 32768 gives 65536, which the 16-bit capacity would store as 0; the cap makes it
    // 65535.
    if (capacity > kMaxEntries) capacity = kMaxEntries;
    CNode** grown = new (std::nothrow) CNode*[capacity];
    if (grown == nullptr) return E_OUTOFMEMORY;
    for (uint16_t i = 0; i < m_size; ++i) grown[i] = m_ppNodes[i];
    delete[] m_ppNodes;
    m_ppNodes = grown;
    m_capacity = static_cast<uint16_t>(capacity);
  }
  m_ppNodes[m_size++] = node;
  return S_OK;
}
