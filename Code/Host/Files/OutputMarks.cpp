/*
 * Passes each sample's time stamp to every listed output, whatever the channel.
 */
#include "OutputMarks.h"

void COutputMarks::Write(const SChannel&, const SSample& sample, const CTimeBase&) {
  for (COutputFile* file : m_files) file->MarkSample(sample.timeStamp);
}
