// CLivePage: the live page of qorhost acquire --live: the report's chart library and style
// embedded, and the script that makes one card per channel from the stream's "hello", fills its
// chart from the "tail" messages (a window of the last seconds that follows the present) and from
// the "state" ones (the whole run thinned, for zooming back, with the traffic views and the
// summary), and writes to output channels. Self-contained: it loads nothing but its stream.
// Threads: any (the page is made once and never changes).
#pragma once

#include <string>

class CLivePage {
 public:
  static const std::string& Html();
};
