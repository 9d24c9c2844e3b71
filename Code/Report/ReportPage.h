// CReportPage: the HTML page of a report: the chart library and its style embedded, the report's data
// as JSON, and the script that draws one card per channel on a shared, zoomable time axis.
#pragma once

#include <cstddef>
#include <string>

class CReport;

class CReportPage {
 public:
  CReportPage(const CReport& report, std::size_t buckets) : m_report(report), m_buckets(buckets) {}

  std::string Html() const;
  // The report's data as the page's script reads it; safe to place inside a <script> element.
  std::string DataJson() const;

 private:
  const CReport& m_report;
  std::size_t m_buckets;
};
