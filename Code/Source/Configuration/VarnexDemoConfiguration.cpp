/*
 * Connects the configuration to the demo systems. Detect runs a temporary builder on this
 * configuration, and CreateSystem looks up the type code in a one-row table to make the system
 * node. The builder calls back to GetNoValueValue for its double channels.
 */
#include "Configuration/VarnexDemoConfiguration.h"

#include <cstring>

#include "Configuration/DemoSystemBuilder.h"
#include "Configuration/NodeFactory.h"
#include "Configuration/TypeCodes.h"
#include "Configuration/VarnexDemoSystem.h"

namespace {

constexpr NodeFactoryRow kSystemFactory[] = {
    {SYSTEM_TYPE_DEMO, SYSTEM_TYPE_DEMO, &CreateNodeOf<CVarnexDemoSystem>},
};

// A quiet NaN with every fraction bit set.
constexpr uint64_t kNoValueDoubleBits = 0x7FFFFFFFFFFFFFFFull;

}  // namespace

CVarnexDemoConfiguration::CVarnexDemoConfiguration() = default;
CVarnexDemoConfiguration::CVarnexDemoConfiguration(const CVarnexDemoConfiguration& other) = default;
CVarnexDemoConfiguration& CVarnexDemoConfiguration::operator=(const CVarnexDemoConfiguration& other) = default;
CVarnexDemoConfiguration::~CVarnexDemoConfiguration() = default;

CQorNode* CVarnexDemoConfiguration::CreateSystem(uint16_t /*nodeKind*/, uint16_t type) {
  return CreateNodeFromTable(kSystemFactory, type);
}

HRESULT CVarnexDemoConfiguration::Detect() { return CDemoSystemBuilder(*this).Build(); }

void CVarnexDemoConfiguration::GetNoValueValue(double* value) {
  CDataTool::Init();
  // Copies the bit pattern as it is; a plain assignment would convert the integer to a large
  // ordinary number.
  std::memcpy(value, &kNoValueDoubleBits, sizeof *value);
}
