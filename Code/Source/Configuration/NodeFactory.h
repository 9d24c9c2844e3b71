// Table-driven node factories. Each factory of the plug-in is one constexpr table of type-code ranges
// and the class each range creates; a code in no row creates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "RtQorApi/QorNode.h"

struct NodeFactoryRow {
  uint16_t firstType;
  uint16_t lastType;
  CQorNode* (*create)();
};

// Allocates a T, or null when memory runs out. The factories are called by the host library, so no
// exception may leave them: a constructor that throws gives null as well, its memory released.
template <class T>
CQorNode* CreateNodeOf() noexcept {
  try {
    return new (std::nothrow) T();
  } catch (...) {
    return nullptr;
  }
}

template <std::size_t N>
CQorNode* CreateNodeFromTable(const NodeFactoryRow (&table)[N], uint16_t type) noexcept {
  for (const NodeFactoryRow& row : table) {
    if (type >= row.firstType && type <= row.lastType) return row.create();
  }
  return nullptr;
}
