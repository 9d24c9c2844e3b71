/*
 * Calculate succeeds without touching the value, so each due sample delivers the bits currently
 * stored.
 */
#include "Packets/VarnexDemoPacketDigitalOut.h"

CVarnexDemoPacketDigitalOut::~CVarnexDemoPacketDigitalOut() = default;

HRESULT CVarnexDemoPacketDigitalOut::Calculate() { return S_OK; }

int64_t CVarnexDemoPacketDigitalOut::Process(int64_t now) { return ProcessFinal<CVarnexDemoPacketDigitalOut>(now); }
