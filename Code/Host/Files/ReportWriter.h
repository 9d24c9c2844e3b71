// CReportWriter: the HTML report of an acquisition (--report). It keeps what arrives and writes the
// whole page at Finish, with the run's summary table, since a chart needs every sample first.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "QorHost/SampleSink.h"
#include "Report.h"
#include "SampleWriter.h"

class CReportWriter : public ISampleWriter {
 public:
  CReportWriter(std::ostream& out, const CChannelCatalog& catalog, const std::string& title);

  // Samples of channels whose bytes are no number and no traffic record (a record file's raw
  // records) are not charted.
  void Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) override;
  // The start of the run as a local date and time, shown with the title.
  void SetStart(const std::string& localDateTime);
  // Channels (0: not counted) and rows that never reached the report for the page's bound.
  void AddLeftOut(uint64_t channels, uint64_t rows) { m_report.AddLeftOut(channels, rows); }
  // summary: the header first, then one row per channel.
  void Finish(const std::vector<std::vector<std::string>>& summary);

  static ReportChannelInfo InfoOf(const SChannel& channel);
  // The same from the channel's row of the sink's table (a live page's).
  static ReportChannelInfo InfoOf(const SChannelRow& row);
  // The sample's value as a number, for the number layouts.
  static double NumberOf(const SChannel& channel, const std::vector<uint8_t>& bytes);

 private:
  std::ostream& m_out;
  std::string m_title;
  CReport m_report;
};
