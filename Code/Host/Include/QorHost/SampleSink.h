// ISampleSink: a consumer of an acquisition's samples inside the process, beside the output files:
// it receives every sample and record the plug-in delivered, in the order they were queued, with its
// channel, its host time stamp and its bytes, as the file writers do. SChannelRow: one channel of the
// acquisition as a face shows it.
//
// Threads: OnSample comes on the core's writer thread only, never two at a time, after OnChannels. A sink that throws
// ends the writing as a failed write to a file does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SChannelRow {
  uint32_t id = 0;
  std::string name;
  // The value's layout: "double", "uint8", "uint16" (numbers), "bytes" (data strings and record
  // files), "can", "canfd", "flexray" (traffic records of TrafficRecords.h).
  std::string type;
  double rate = 0.0;  // samples per second as configured
  std::string unit;   // empty for none
  // "number" (one value per sample), "record" (a record of the channel's data length per sample) or
  // "traffic" (bus frames and statistics, records of their own lengths).
  std::string kind;
  std::size_t valueBytes = 0;  // per sample; the largest record for traffic channels
  bool active = false;         // the channel and everything above it are valid and active
  bool holdsValue = false;     // a value holds until the next sample (rectangle, digital)
  bool twoBusChannels = false;  // every CAN and CAN FD record carries its bus channel number
  bool output = false;          // an output channel, which the host writes to
};

class ISampleSink {
 public:
  // Once, on the thread that starts the acquisition, before any sample: the acquisition's channel
  // table, sorted by identifier; OnSample's channel is an index into it.
  virtual void OnChannels(const std::vector<SChannelRow>& channels) = 0;
  // channel: the index of the channel in the acquisition's channel table (sorted by identifier);
  // hostTicks: the host time stamp; seconds: since the start of the acquisition (its first sample),
  // as the CSV's first column; bytes: the sample's size bytes, valid during the call only.
  virtual void OnSample(std::size_t channel, int64_t hostTicks, double seconds, const uint8_t* bytes,
                        std::size_t size) = 0;

 protected:
  ~ISampleSink() = default;
};
