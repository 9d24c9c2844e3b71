// ISampleWriter: one output format. The writer thread hands it every sample in the order they were
// queued, with the channel it came from and the acquisition's time base.
#pragma once

#include "ChannelCatalog.h"
#include "SampleQueue.h"
#include "TimeBase.h"

class ISampleWriter {
 public:
  virtual ~ISampleWriter() = default;
  // sample.bytes holds CChannelCatalog::SampleBytes of the channel. A failure throws.
  virtual void Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) = 0;
};
