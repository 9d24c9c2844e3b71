#include "Packets/VarnexDemoPacketAnalogOut.h"

CVarnexDemoPacketAnalogOut::~CVarnexDemoPacketAnalogOut() = default;

HRESULT CVarnexDemoPacketAnalogOut::Calculate() { return S_OK; }
