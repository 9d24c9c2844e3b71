// CNodeArray: a list of node pointers that owns none of the nodes.
#pragma once

#include "RtQorApi/Node.h"

class QORAPI CNodeArray {
 public:
  CNodeArray();
  CNodeArray(const CNodeArray& other);
  CNodeArray& operator=(const CNodeArray& other);
  ~CNodeArray();

  // Shrinks, or grows with null entries. Storage is kept when shrinking, so refilling up to an earlier
  // size allocates nothing. E_OUTOFMEMORY when it cannot grow.
  HRESULT SetSize(uint16_t size);
  // Appends; E_OUTOFMEMORY when it cannot grow, E_INVALIDARG past 65535 entries.
  HRESULT Add(CNode* node);

  // The accessors stay inline: they are read at every timer tick.
  uint16_t GetSize() const { return m_size; }
  // Null for an index at or past the size.
  CNode* GetAt(uint16_t index) const { return index < m_size ? m_ppNodes[index] : nullptr; }

 private:
  CNode** m_ppNodes;
  uint16_t m_size;
  uint16_t m_capacity;
};
