#include "Configuration/VarnexDemoSystem.h"

#include "Configuration/NodeFactory.h"
#include "Configuration/TypeCodes.h"
#include "Configuration/VarnexDemoModuleOutputs.h"
#include "Configuration/VarnexDemoModulePeriodic.h"

namespace {

constexpr NodeFactoryRow kModuleFactory[] = {
    {MODULE_TYPE_PERIODIC, MODULE_TYPE_PERIODIC, &CreateNodeOf<CVarnexDemoModulePeriodic>},
    {MODULE_TYPE_OUTPUTS, MODULE_TYPE_OUTPUTS, &CreateNodeOf<CVarnexDemoModuleOutputs>},
};

}  // namespace

CVarnexDemoSystem::CVarnexDemoSystem() = default;

// The members end in reverse order: the timer (stopped by its destructor, so no tick walks the list
// any more), then the list, then the host's system.
CVarnexDemoSystem::~CVarnexDemoSystem() = default;

CQorNode* CVarnexDemoSystem::CreateChildNode(uint16_t /*nodeKind*/, uint16_t type) {
  return CreateNodeFromTable(kModuleFactory, type);
}
