#include "PluginTypes.h"

namespace {

constexpr uint16_t kNodeKindSystem = 16;
constexpr uint16_t kNodeKindModule = 33;

// A range of type codes that a factory creates.
struct STypeRange {
  uint16_t parentType;  // the module's type code for packets; 0 for systems and modules
  uint16_t nodeKind;
  uint16_t first;
  uint16_t last;
};

// The demo plug-in's factories: the demo system; the periodic-signal, output, CAN-family traffic and
// FlexRay modules; their packets (the FlexRay module takes every code).
constexpr STypeRange kCreated[] = {
    // parentType, nodeKind, first, last
    {0, kNodeKindSystem, 1, 1},
    {0, kNodeKindModule, 1, 4},
    {1, 0, 1, 4},
    {1, 0, 7, 7},
    {1, 0, 16, 25},
    {2, 0, 5, 6},
    {3, 0, 7, 7},
    {4, 0, 0, 0xFFFF},
};

}  // namespace

bool CPluginTypes::Creates(const SNodeInfo& node, uint16_t parentType) {
  const bool packet = node.nodeKind != kNodeKindSystem && node.nodeKind != kNodeKindModule;
  for (const STypeRange& range : kCreated) {
    const bool kindMatches = packet ? range.nodeKind == 0 && range.parentType == parentType
                                    : range.nodeKind == node.nodeKind && range.parentType == 0;
    if (kindMatches && node.typeCode >= range.first && node.typeCode <= range.last) return true;
  }
  return false;
}
