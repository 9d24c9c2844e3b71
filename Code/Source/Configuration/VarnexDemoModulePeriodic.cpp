/*
 * Creates the periodic-signal module's packets by looking up the type code in one table of ranges;
 * a code in no row, such as the output module's 5 and 6, gives null.
 */
#include "Configuration/VarnexDemoModulePeriodic.h"

#include "Configuration/NodeFactory.h"
#include "Configuration/TypeCodes.h"
#include "Packets/VarnexDemoPacketDio.h"
#include "Packets/VarnexDemoPacketFile.h"
#include "Packets/VarnexDemoPacketFromFile.h"
#include "Packets/VarnexDemoPacketRectangle.h"
#include "Packets/VarnexDemoPacketSawtooth.h"
#include "Packets/VarnexDemoPacketSine.h"

namespace {

// Both ends of a range are included and the first matching row wins, so ranges must not overlap:
// code 20 lies within 16 to 25 and gives a CVarnexDemoPacketFromFile.
constexpr NodeFactoryRow kPeriodicPacketFactory[] = {
    {PACKET_TYPE_RECTANGLE, PACKET_TYPE_RECTANGLE, &CreateNodeOf<CVarnexDemoPacketRectangle>},
    {PACKET_TYPE_SINE, PACKET_TYPE_SINE, &CreateNodeOf<CVarnexDemoPacketSine>},
    {PACKET_TYPE_SAWTOOTH, PACKET_TYPE_SAWTOOTH, &CreateNodeOf<CVarnexDemoPacketSawtooth>},
    {PACKET_TYPE_DIO, PACKET_TYPE_DIO, &CreateNodeOf<CVarnexDemoPacketDio>},
    {PACKET_TYPE_FILE, PACKET_TYPE_FILE, &CreateNodeOf<CVarnexDemoPacketFile>},
    // The ten record-file codes create the same class and are treated alike.
    {PACKET_TYPE_FROM_FILE_FIRST, PACKET_TYPE_FROM_FILE_LAST, &CreateNodeOf<CVarnexDemoPacketFromFile>},
};

}  // namespace

CQorNode* CVarnexDemoModulePeriodic::CreateChildNode(uint16_t /*nodeKind*/, uint16_t type) {
  return CreateNodeFromTable(kPeriodicPacketFactory, type);
}
