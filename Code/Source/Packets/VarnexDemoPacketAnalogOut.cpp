/*
 * Each due sample reports the stored value again, since the calculation step changes nothing.
 */
#include "Packets/VarnexDemoPacketAnalogOut.h"

CVarnexDemoPacketAnalogOut::~CVarnexDemoPacketAnalogOut() = default;

HRESULT CVarnexDemoPacketAnalogOut::Calculate() { return S_OK; }

int64_t CVarnexDemoPacketAnalogOut::Process(int64_t now) { return ProcessFinal<CVarnexDemoPacketAnalogOut>(now); }
