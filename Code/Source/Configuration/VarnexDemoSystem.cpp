#include "Configuration/VarnexDemoSystem.h"

#include "Configuration/NodeFactory.h"
#include "Configuration/TypeCodes.h"
#include "Configuration/VarnexDemoModuleOutputs.h"
#include "Configuration/VarnexDemoModulePeriodic.h"
#include "Traffic/VarnexDemoModuleTraffic.h"
#include "Traffic/VarnexDemoModuleTrafficFlexRay.h"

namespace {

constexpr NodeFactoryRow kModuleFactory[] = {
    {MODULE_TYPE_PERIODIC, MODULE_TYPE_PERIODIC, &CreateNodeOf<CVarnexDemoModulePeriodic>},
    {MODULE_TYPE_OUTPUTS, MODULE_TYPE_OUTPUTS, &CreateNodeOf<CVarnexDemoModuleOutputs>},
    {MODULE_TYPE_TRAFFIC, MODULE_TYPE_TRAFFIC, &CreateNodeOf<CVarnexDemoModuleTraffic>},
    {MODULE_TYPE_TRAFFIC_FLEXRAY, MODULE_TYPE_TRAFFIC_FLEXRAY, &CreateNodeOf<CVarnexDemoModuleTrafficFlexRay>},
};

}  // namespace

CVarnexDemoSystem::CVarnexDemoSystem() = default;

// The members end in reverse order: the timer (stopped by its destructor, so no tick walks the list
// any more), then the list, then the host's system.
CVarnexDemoSystem::~CVarnexDemoSystem() = default;

CQorNode* CVarnexDemoSystem::CreateChildNode(uint16_t /*nodeKind*/, uint16_t type) {
  return CreateNodeFromTable(kModuleFactory, type);
}
