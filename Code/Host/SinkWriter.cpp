#include "SinkWriter.h"

void CSinkWriter::Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) {
  m_sink.OnSample(m_catalog.IndexOf(channel.id), sample.timeStamp, time.Seconds(sample.timeStamp),
                  sample.bytes.data(), sample.bytes.size());
}
