// CSinkWriter: hands every sample of an acquisition to an in-process ISampleSink, as one more writer
// beside the files; a sink's exception becomes a CHostError, which the acquisition treats as a
// failed write. Runs on the writer thread only.
#pragma once

#include "ChannelCatalog.h"
#include "QorHost/SampleSink.h"
#include "SampleWriter.h"

class CSinkWriter : public ISampleWriter {
 public:
  CSinkWriter(const CChannelCatalog& catalog, ISampleSink& sink) : m_catalog(catalog), m_sink(sink) {}
  void Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) override;

 private:
  const CChannelCatalog& m_catalog;
  ISampleSink& m_sink;
};
