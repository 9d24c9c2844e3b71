// CCsvReader: qorhost report reads the CSV that acquire --csv wrote back into channels and samples,
// and makes the HTML report of that earlier acquisition from them. The channels' layouts and rates
// come from the configuration the run used when it is given; otherwise from the CSV itself: values of
// 16 or more hex bytes are records (272 bytes a FlexRay channel, 72 a CAN FD channel, 16 a CAN
// channel, taken as one bus channel), numbers whose values are all 0 or 1 digital levels, other
// numbers doubles, and the rate is what the shortest step between two time stamps of the channel
// gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ChannelCatalog.h"
#include "CommandLine.h"

class CCsvReader {
 public:
  // One row of the CSV.
  struct SRow {
    int64_t ticks = 0;
    double seconds = 0.0;
    uint32_t channel = 0;
    std::string name;
    std::string value;
  };

  explicit CCsvReader(const SHostOptions& options) : m_options(options) {}
  // Reads the CSV, writes the report. Throws CHostError naming the file, the line and what is wrong.
  void Run();

  // The rows of the CSV text; path is for messages.
  static std::vector<SRow> ParseCsv(const std::string& text, const std::string& path);
  // The channels as the CSV shows them (see the header comment).
  static std::vector<SChannel> InferChannels(const std::vector<SRow>& rows, double ticksPerSecond);
  // The bytes of a row's value in the channel's layout; false when the value does not fit it.
  static bool SampleBytesOf(const SChannel& channel, const std::string& value, std::vector<uint8_t>& bytes);

 private:
  const SHostOptions& m_options;
};
