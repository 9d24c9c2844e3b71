// Progress reports of the hardware steps: a text of the module's string table handed to the host's
// ProgressCallback with the driver handle.
#pragma once

#include <cstdint>

class CProgressReporter {
 public:
  // Reports the text with the given id and returns the host's answer. A text that cannot be loaded is
  // reported as an empty text. Without a registered ProgressCallback nothing is reported and the
  // answer is 0, so a step goes on as if the host had not asked it to stop.
  static int32_t Report(uint32_t textId);
};
