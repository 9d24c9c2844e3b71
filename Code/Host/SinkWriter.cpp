#include "SinkWriter.h"

#include <exception>
#include <string>

#include "HostError.h"

void CSinkWriter::Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) {
  try {
    m_sink.OnSample(m_catalog.IndexOf(channel.id), sample.timeStamp, time.Seconds(sample.timeStamp),
                    sample.bytes.data(), sample.bytes.size());
  } catch (const CHostError&) {
    throw;
  } catch (const std::exception& error) {
    // As a failed write to a file: the run stops, and the files end at this sample, complete.
    throw CHostError(EExitCode::Failure, "the in-process consumer of the samples failed at channel " +
                                             std::to_string(channel.id) + ": " + error.what());
  }
}
