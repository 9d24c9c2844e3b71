// COutputFile: an output file that appears complete or not at all. A regular file (or a new path) is
// written through CFileReplacement (RtQorApi/FileReplacement.h): under an unguessable temporary name
// beside its target, renamed over the target by Commit, removed when never committed; a link at the
// path is followed and stays. A FIFO, a device or a terminal is written in place, and "-" is standard
// output: there is nothing to rename, and what was written stays written.
//
// For the life of the object a regular target is locked through its lock file "<file>.lock", as a
// configuration locks its file: a second program that would write the same file is refused up front.
// A FIFO that no program reads yet is waited for, until a reader comes or a stop signal does.
//
// When a write fails (a full disk, a pipe whose reader left), CommitWhatWasWritten keeps the file
// with the records that reached it whole, cut after the last one.
//
// Used by one thread at a time (the writer thread writes, the main thread opens and commits).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "OutputBuffer.h"
#include "RtQorApi/FileReplacement.h"

// Where a format's records end, for cutting a file that a failed write left short.
enum class ERecordEnd {
  Line,         // text, one record per line
  PcapngBlock,  // pcapng blocks, each with its total length in its second word
  WholeFile,    // a document that is useful only complete: removed when cut short
};

class COutputFile {
 public:
  // The path that names standard output.
  static constexpr const char* kStandardOutput = "-";

  // path: UTF-8, or "-". notices: where "waiting for a reader of PATH" goes while a FIFO has none
  // (nowhere when null). Throws CHostError naming the file and the reason when it cannot be opened:
  // exit code 2 for a read-only file, for one that another program writes and for a link of another
  // user in a shared folder such as /tmp (see CFileReplacement), the stop signal's for
  // a wait ended by one, 1 otherwise.
  explicit COutputFile(const std::string& path, ERecordEnd records = ERecordEnd::WholeFile,
                       std::ostream* notices = nullptr);
  COutputFile(const COutputFile&) = delete;
  COutputFile& operator=(const COutputFile&) = delete;
  ~COutputFile();

  std::ostream& Stream() { return *m_stream; }
  const std::string& Path() const { return m_path; }
  // For messages: "standard output" or the path, its control characters escaped as show escapes names.
  std::string Name() const;
  // True for standard output, FIFOs, devices and terminals: written directly, never renamed.
  bool InPlace() const { return m_console || m_file.IsInPlace(); }
  // Written in place as records that a reader can follow while the run goes (CSV, candump log,
  // pcapng on standard output, a FIFO, a device), not a document of use only complete.
  bool Followed() const { return InPlace() && m_records != ERecordEnd::WholeFile; }
  // The first failed write's reason (the system's); empty while none failed.
  std::string Failure() const;
  // After each sample's bytes (the writer thread): its place in the run and its time stamp, so that
  // a file cut short can tell where it ends and be cut at a sample that every file holds.
  void MarkSample(uint64_t sequence, int64_t ticks) { m_buffer->MarkSample(sequence, ticks); }
  // The last sample whose bytes all reached the file (the writer thread).
  uint64_t HandedOnThrough() const { return m_buffer->HandedOnThrough(); }
  // The marks before sequence are no longer needed (the writer thread).
  void ForgetBefore(uint64_t sequence) { m_buffer->ForgetBefore(sequence); }
  // False for a document that is of use only complete (ERecordEnd::WholeFile).
  bool Cuttable() const { return m_records != ERecordEnd::WholeFile; }
  // After a failed write: writes out what it can, then gives the last sample the file holds whole
  // (for standard output and in place: the last one handed on); false when it holds none.
  bool KeptSample(COutputBuffer::SSampleMark& sample);
  // After a failed write: cuts the file after the sample at sequence (which KeptSample showed it
  // holds) and renames it to its target; as CommitWhatWasWritten otherwise.
  bool CommitThrough(uint64_t sequence);
  // After CommitWhatWasWritten: the time stamp of the last sample the file kept whole; false when it
  // kept none or cannot tell.
  bool LastSampleKept(int64_t& ticks) const;
  // Writes everything out and renames the file to its target. Throws CHostError naming the file and
  // the operating system's reason.
  void Commit();
  // After a failed write: cuts the file after its last whole record and renames it to its target.
  // False when nothing whole could be kept: a WholeFile document, which is then removed, or an output
  // written in place, which keeps what reached it. Throws CHostError when the rename fails.
  bool CommitWhatWasWritten();

 private:
  void OpenFile(std::ostream* notices);
  // After a failed write: cuts the temporary file where keepAt says (false: nothing is kept, the
  // file is removed) and renames it to its target; outputs in place stay as they are.
  bool CommitCutAt(const std::function<bool(uint64_t&)>& keepAt);
  // The bytes of the temporary file up to the end of its last whole record.
  uint64_t WholeRecordBytes();

  std::string m_path;
  ERecordEnd m_records;
  CFileReplacement m_file;
  std::unique_ptr<COutputBuffer> m_buffer;
  std::unique_ptr<std::ostream> m_stream;
  bool m_console = false;
  // A failure of the last steps (the flush, the close, the rename), after every write succeeded.
  std::string m_closingFailure;
  bool m_committed = false;
  // The bytes that CommitWhatWasWritten kept; unknown (never set) for standard output and in place.
  uint64_t m_keptBytes = 0;
  bool m_knowsKept = false;
};
