/*
 * Turns an acquisition's channels and samples into a CReport and sends the finished page to the
 * stream. The constructor registers the active number and traffic channels, Write then adds each
 * sample under its channel's identifier, and the stream receives nothing before Finish. The static
 * conversions need no report object, so channel descriptions and values can also be had without
 * one.
 */
#include "ReportWriter.h"

#include <cmath>

#include "ChannelTable.h"
#include "NumberText.h"

namespace {

bool IsCharted(const SChannel& channel) { return channel.IsNumber() || channel.IsTraffic(); }

}  // namespace

CReportWriter::CReportWriter(std::ostream& out, const CChannelCatalog& catalog, const std::string& title)
    : m_out(out), m_title(title) {
  m_report.SetTitle(title);
  for (const SChannel& channel : catalog.Channels()) {
    if (IsCharted(channel) && channel.validAndActive) m_report.AddChannel(InfoOf(channel));
  }
}

// Going through the table row keeps one mapping for both overloads, so a catalog channel and its
// row give the same description.
ReportChannelInfo CReportWriter::InfoOf(const SChannel& channel) { return InfoOf(CChannelTable::RowOf(channel)); }

ReportChannelInfo CReportWriter::InfoOf(const SChannelRow& row) {
  ReportChannelInfo info;
  info.id = row.id;
  info.name = row.name;
  info.rate = row.rate;
  info.unit = row.unit;
  info.holdsValue = row.holdsValue;
  if (row.kind == "traffic") {
    info.kind = EReportChannelKind::Traffic;
    // FlexRay is tested first, so twoBusChannels only decides between the two CAN layouts.
    info.trafficLayout = row.type == "flexray" ? EReportTrafficLayout::FlexRay
                         : row.twoBusChannels  ? EReportTrafficLayout::CanTwoChannels
                                               : EReportTrafficLayout::CanOneChannel;
  } else {
    // One-byte values are the digital levels and outputs: drawn as steps.
    info.kind = row.type == "uint8" ? EReportChannelKind::Digital : EReportChannelKind::Number;
  }
  return info;
}

double CReportWriter::NumberOf(const SChannel& channel, const std::vector<uint8_t>& bytes) {
  switch (channel.layout) {
    case EChannelLayout::Double:
      return CNumberText::LittleEndianDouble(bytes);
    case EChannelLayout::UInt8:
      // Too few bytes give NaN instead of a read past the end of the vector.
      return bytes.empty() ? std::nan("") : bytes[0];
    case EChannelLayout::UInt16:
      // Low byte first: the bytes 0x34, 0x12 give 0x1234, which is 4660.
      return bytes.size() < 2 ? std::nan("") : static_cast<double>(bytes[0] | (bytes[1] << 8));
    default:
      return std::nan("");
  }
}

void CReportWriter::Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) {
  const double seconds = time.Seconds(sample.timeStamp);
  if (channel.IsTraffic()) {
    m_report.AddRecord(channel.id, seconds, sample.bytes.data(), sample.bytes.size());
  } else if (channel.IsNumber()) {
    m_report.AddNumber(channel.id, seconds, NumberOf(channel, sample.bytes));
  }
}

void CReportWriter::SetStart(const std::string& localDateTime) {
  // Built from the stored title, so a second call replaces the start time instead of adding
  // another.
  m_report.SetTitle(m_title + ", started " + localDateTime);
}

void CReportWriter::Finish(const std::vector<std::vector<std::string>>& summary) {
  // front() needs at least the header row; a summary of the header alone passes an empty list of
  // rows.
  if (!summary.empty()) m_report.SetSummary(summary.front(), {summary.begin() + 1, summary.end()});
  // The whole page in one write.
  const std::string page = m_report.ToHtml();
  m_out.write(page.data(), static_cast<std::streamsize>(page.size()));
}
