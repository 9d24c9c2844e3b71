// CSampleCollector: qorhost's data callback. On the plug-in's timer threads it copies each sample
// into the queue and counts, per channel, every sample that the queue could not take.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "ChannelCatalog.h"
#include "ModuleDriver.h"
#include "SampleQueue.h"

class CSampleCollector : public IDataSink {
 public:
  CSampleCollector(const CChannelCatalog& catalog, CSampleQueue& queue);

  void OnData(uint32_t packetId, int64_t timeStamp, const void* value) noexcept override;

  // Read once the acquisition has stopped.
  std::vector<uint64_t> Dropped() const;
  uint64_t TotalDropped() const;
  // Samples of identifiers that the configuration does not hold: their size is unknown, so they
  // cannot be copied.
  uint64_t Unknown() const { return m_unknown.load(); }

 private:
  const CChannelCatalog& m_catalog;
  CSampleQueue& m_queue;
  std::unique_ptr<std::atomic<uint64_t>[]> m_dropped;
  std::atomic<uint64_t> m_unknown{0};
};
