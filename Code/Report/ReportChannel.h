// What a report knows of one channel, and what it draws: charts of series on one shared time axis.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class EReportChannelKind : uint8_t {
  Number,   // one double per sample
  Digital,  // one level per sample, drawn as steps
  Traffic,  // frame and statistic records of a bus channel
};

// How a traffic channel's records are laid out.
enum class EReportTrafficLayout : uint8_t {
  CanOneChannel,   // CAN and CAN FD on one bus channel: the one-channel statistic record
  CanTwoChannels,  // two bus channels: a statistic record per channel
  FlexRay,
};

struct ReportChannelInfo {
  uint32_t id = 0;
  std::string name;
  double rate = 0.0;  // as configured, per second
  std::string unit;
  EReportChannelKind kind = EReportChannelKind::Number;
  EReportTrafficLayout trafficLayout = EReportTrafficLayout::CanOneChannel;  // traffic channels only
  // A value holds until the next sample (rectangle waves, levels): drawn as steps, not slopes.
  bool holdsValue = false;
};

// One chart: times in seconds since the start, and for each series one value per time (NaN: none).
struct ReportChart {
  std::string title;
  std::string unit;
  bool steps = false;
  std::vector<std::string> labels;
  std::vector<double> times;
  std::vector<std::vector<double>> values;  // values[series][point]
  // The samples the points stand for, when they were thinned while arriving; 0: one per point.
  uint64_t samples = 0;
};
