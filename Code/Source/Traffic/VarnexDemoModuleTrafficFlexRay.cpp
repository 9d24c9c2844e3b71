/*
 * Creates the packets below a FlexRay traffic module through a factory table with a single row.
 */
#include "Traffic/VarnexDemoModuleTrafficFlexRay.h"

#include "Configuration/NodeFactory.h"
#include "Traffic/VarnexDemoPacketTrafficFlexRay.h"

namespace {

// The row spans the whole uint16_t range, so no type code falls outside it.
constexpr NodeFactoryRow kFlexRayPacketFactory[] = {
    {0, UINT16_MAX, &CreateNodeOf<CVarnexDemoPacketTrafficFlexRay>},
};

}  // namespace

CQorNode* CVarnexDemoModuleTrafficFlexRay::CreateChildNode(uint16_t /*nodeKind*/, uint16_t type) {
  return CreateNodeFromTable(kFlexRayPacketFactory, type);
}
