// COutputMarks: the last of the writers of a run. After the format writers have written a sample,
// it marks the sample's time stamp in every output, so that a file that a failed write cut short can
// tell at which sample it ends.
//
// Runs on the writer thread, as every writer does.
#pragma once

#include <vector>

#include "OutputFile.h"
#include "SampleWriter.h"

class COutputMarks : public ISampleWriter {
 public:
  explicit COutputMarks(std::vector<COutputFile*> files) : m_files(std::move(files)) {}

  void Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) override;

 private:
  std::vector<COutputFile*> m_files;
};
