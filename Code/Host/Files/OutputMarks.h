// COutputMarks: where each sample ends in every output that can be cut. After the format writers
// have written a sample, the drain marks its place in the run and its time stamp in every such
// output, so that after a failed write every file can be cut at one sample that all of them hold,
// and tells the drain up to which sample every file has handed its bytes on: those samples the
// files hold whatever fails later, and they count in the summary.
//
// Runs on the writer thread, as every writer does; the main thread reads the files after the drain
// has ended.
#pragma once

#include <cstdint>
#include <vector>

#include "OutputFile.h"

class COutputMarks {
 public:
  // Marks place 0, before any sample (the files' headers), in every file.
  explicit COutputMarks(std::vector<COutputFile*> files);

  void Mark(uint64_t sequence, int64_t ticks);
  // The last sample whose bytes every file has handed on.
  uint64_t HandedOnThrough() const;
  // The marks before sequence are no longer asked for.
  void ForgetBefore(uint64_t sequence);

 private:
  std::vector<COutputFile*> m_files;
};
