// CPageParts: what the report's page and the live page share: the opening of the document up to its
// body (the chart library's style, the pages' common style, the page's own rules), and the scripts
// that draw the report's views (the chart library, then Page/ReportViews.js, which defines
// ReportViews). Both are embedded at build time; the texts never change.
// Threads: any.
#pragma once

#include <string>

class CPageParts {
 public:
  // "<!DOCTYPE html>... <style>...</style></head>\n<body>\n"; title is markup-free text of the page.
  static std::string Head(const std::string& title, const char* ownStyle);
  // "<script>chart library</script>\n<script>ReportViews</script>\n".
  static const std::string& Scripts();
};
