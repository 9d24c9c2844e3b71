#include "Packets/VarnexDemoPacketDigitalOut.h"

CVarnexDemoPacketDigitalOut::~CVarnexDemoPacketDigitalOut() = default;

HRESULT CVarnexDemoPacketDigitalOut::Calculate() { return S_OK; }
