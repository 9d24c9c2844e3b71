// CVarnexDemoSystem: one demo system; its factory creates the modules, and its timer runs the
// acquisition of its packets. The factory is defined in Configuration/VarnexDemoSystem.cpp; the
// acquisition members (StartAcquisition, StopAcquisition, ProcessActivePackets and the timer's
// callback) in Driver/SystemAcquisition.cpp, beside the rest of the acquisition.
#pragma once

#include "Driver/HostContract.h"

class CVarnexDemoSystem : public CQorSystem {
 public:
  CVarnexDemoSystem();
  ~CVarnexDemoSystem() override;

  CQorNode* CreateChildNode(uint16_t nodeKind, uint16_t type) override;

  // Defined in Driver/SystemAcquisition.cpp.
  // Starts the acquisition of the system: stops a timer that still runs (a host that starts twice),
  // lists its valid and active packets that the last prepare began and starts the timer at the
  // period of the fastest of them. No timer for a system without such a packet of positive rate. A
  // packet that the last prepare did not begin holds no start of this acquisition: it is left out.
  void StartAcquisition();
  // Stops the timer; returns when no tick runs any more. The list stays as it is.
  void StopAcquisition();

  // One timer tick: every listed packet delivers all samples due at the tick's one time stamp.
  HRESULT ProcessActivePackets();

  const CNodeArray& GetActivePackets() const { return m_activePackets; }
  const CMsrTimer& GetTimer() const { return m_timer; }

 private:
  // Refers to packets of this system; owns none. Declared before m_timer, so the timer (and its
  // ticks, which walk the list) ends first when the system is destroyed.
  CNodeArray m_activePackets;
  CMsrTimer m_timer;
};
