/*
 * Assembles the opening of an HTML document and its shared script elements from texts that the
 * build embeds as byte arrays.
 */
#include "PageParts.h"

extern const unsigned char kReportChartScript[];
extern const unsigned char kReportChartStyle[];
extern const unsigned char kReportViewsScript[];
extern const unsigned char kReportPageStyle[];

namespace {

// The arrays carry no length here, so appending one reads up to its terminating zero byte, which
// the embedded data must have.
const char* Text(const unsigned char* bytes) { return reinterpret_cast<const char*>(bytes); }

}  // namespace

std::string CPageParts::Head(const std::string& title, const char* ownStyle) {
  return std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>") +
         title + "</title>\n<style>\n" + Text(kReportChartStyle) + "\n" + Text(kReportPageStyle) + ownStyle +
         "</style>\n</head>\n<body>\n";
}

const std::string& CPageParts::Scripts() {
  // Joined once, at the first call; C++ makes this initialization safe between threads.
  static const std::string scripts = std::string("<script>\n") + Text(kReportChartScript) + "\n</script>\n<script>\n" +
                                     Text(kReportViewsScript) + "</script>\n";
  return scripts;
}
