/*
 * Creates the output module's packets from a table: code 5 gives an analog output, 6 a digital
 * one, and other codes null.
 */
#include "Configuration/VarnexDemoModuleOutputs.h"

#include "Configuration/NodeFactory.h"
#include "Configuration/TypeCodes.h"
#include "Packets/VarnexDemoPacketAnalogOut.h"
#include "Packets/VarnexDemoPacketDigitalOut.h"

namespace {

constexpr NodeFactoryRow kOutputPacketFactory[] = {
    {PACKET_TYPE_ANALOG_OUT, PACKET_TYPE_ANALOG_OUT, &CreateNodeOf<CVarnexDemoPacketAnalogOut>},
    {PACKET_TYPE_DIGITAL_OUT, PACKET_TYPE_DIGITAL_OUT, &CreateNodeOf<CVarnexDemoPacketDigitalOut>},
};

}  // namespace

// The node kind is ignored; the type alone decides.
CQorNode* CVarnexDemoModuleOutputs::CreateChildNode(uint16_t /*nodeKind*/, uint16_t type) {
  return CreateNodeFromTable(kOutputPacketFactory, type);
}
