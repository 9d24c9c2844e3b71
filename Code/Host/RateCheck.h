// CRateCheck: the sample rates that the plug-in refuses, found before PrepareAcquisition so that the
// message can name the channels. A channel turns its rate into a period of whole host ticks,
// f / r for a number channel and f / r * 10 for a traffic channel (which falls due once per ten
// samples); the rate is refused when it is not positive or the period is not at least one tick and
// within the 64-bit range.
#pragma once

#include <string>
#include <vector>

#include "ChannelCatalog.h"

class CRateCheck {
 public:
  // ticksPerSecond: the host clock's frequency (f).
  CRateCheck(const CChannelCatalog& catalog, double ticksPerSecond);

  // One text per active channel whose rate is refused: "channel 17 'Sine-1': rate 2e+07 per
  // second is above 1e+07 per second (the host clock's tick frequency)".
  std::vector<std::string> Refused() const;
  // The highest rate the channel accepts, per second.
  double Highest(const SChannel& channel) const;
  bool Accepts(const SChannel& channel) const;

 private:
  const CChannelCatalog& m_catalog;
  const double m_ticksPerSecond;
};
