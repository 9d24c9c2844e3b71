/*
 * Sends each mark to every file in turn and reduces their progress to that of the slowest, so a
 * sample counts as delivered only once no file still holds its bytes back.
 */
#include "OutputMarks.h"

#include <algorithm>

COutputMarks::COutputMarks(std::vector<COutputFile*> files) : m_files(std::move(files)) { Mark(0, 0); }

void COutputMarks::Mark(uint64_t sequence, int64_t ticks) {
  for (COutputFile* file : m_files) file->MarkSample(sequence, ticks);
}

uint64_t COutputMarks::HandedOnThrough() const {
  uint64_t through = UINT64_MAX;
  for (const COutputFile* file : m_files) through = std::min(through, file->HandedOnThrough());
  return m_files.empty() ? UINT64_MAX : through;
}

void COutputMarks::ForgetBefore(uint64_t sequence) {
  for (COutputFile* file : m_files) file->ForgetBefore(sequence);
}
