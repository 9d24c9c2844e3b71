/*
 * Predicts which channel rates the plug-in will refuse by repeating its period calculation in host
 * ticks. Accepts makes the decision for one channel; Refused applies it to the active channels of
 * the catalog and words the reason, using Highest for the limit. The catalog is held by reference
 * and must outlive the check.
 */
#include "RateCheck.h"

#include "HostText.h"
#include "NumberText.h"

namespace {

// A traffic channel falls due once per this many samples of its rate.
constexpr double kTrafficSamplesPerPeriod = 10.0;
// The largest period the plug-in keeps in a signed 64-bit tick count.
constexpr double kLongestPeriodTicks = 9.2e18;

double SamplesPerPeriod(const SChannel& channel) { return channel.IsTraffic() ? kTrafficSamplesPerPeriod : 1.0; }

}  // namespace

CRateCheck::CRateCheck(const CChannelCatalog& catalog, double ticksPerSecond)
    : m_catalog(catalog), m_ticksPerSecond(ticksPerSecond) {}

// The rate whose period is exactly one tick: with 1e7 ticks per second, 1e7 for a number channel
// and 1e8 for a traffic channel.
double CRateCheck::Highest(const SChannel& channel) const { return m_ticksPerSecond * SamplesPerPeriod(channel); }

bool CRateCheck::Accepts(const SChannel& channel) const {
  const double rate = channel.sampleRate;
  // Written as a negation so that NaN is refused too.
  if (!(rate > 0.0)) return false;
  // In the plug-in's order: division first.
  const double period = m_ticksPerSecond / rate * SamplesPerPeriod(channel);
  // At 1e7 ticks and a rate of 2e7, a number channel gets 0.5 ticks and is refused, a traffic
  // channel gets 5 and passes.
  return period >= 1.0 && period < kLongestPeriodTicks;
}

std::vector<std::string> CRateCheck::Refused() const {
  std::vector<std::string> refused;
  for (const SChannel& channel : m_catalog.Channels()) {
    if (!channel.validAndActive || Accepts(channel)) continue;
    std::string text = "channel " + std::to_string(channel.id) + " '" + CHostText::Escaped(channel.name) + "': rate " +
                       CNumberText::Shortest(channel.sampleRate) + " per second ";
    if (!(channel.sampleRate > 0.0)) {
      text += "is not positive";
    } else if (channel.sampleRate > Highest(channel)) {
      text += "is above " + CNumberText::Shortest(Highest(channel)) + " per second (" +
              (channel.IsTraffic() ? "ten times " : "") + "the host clock's tick frequency)";
    } else {
      text += "is too low (its period would not fit 64 bits of host ticks)";
    }
    refused.push_back(text);
  }
  return refused;
}
