// COutputFile: an output file that appears complete or not at all. A regular file (or a new path) is
// written under a temporary name beside its target and renamed over the target by Commit; a file
// never committed is removed. A FIFO, a device or a terminal is written in place, and "-" is standard
// output: there is nothing to rename, and what was written stays written.
//
// When a write fails (a full disk, a pipe whose reader left), CommitWhatWasWritten keeps the file
// with the records that reached it whole, cut after the last one.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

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

  // path: UTF-8, or "-". Throws CHostError naming the file and the reason when it cannot be created.
  explicit COutputFile(const std::string& path, ERecordEnd records = ERecordEnd::WholeFile);
  COutputFile(const COutputFile&) = delete;
  COutputFile& operator=(const COutputFile&) = delete;
  ~COutputFile();

  std::ostream& Stream() { return *m_stream; }
  const std::string& Path() const { return m_path; }
  // For messages: "standard output" or the path.
  std::string Name() const;
  // True for standard output, FIFOs, devices and terminals: written directly, never renamed.
  bool InPlace() const { return m_inPlace; }
  // Writes everything out and renames the file to its target. Throws CHostError naming the file and
  // the operating system's reason.
  void Commit();
  // After a failed write: cuts the file after its last whole record and renames it to its target.
  // False when nothing whole could be kept (a WholeFile document); the file is then removed. Throws
  // CHostError when the rename fails.
  bool CommitWhatWasWritten();

 private:
  void OpenInPlace();
  void OpenTemporary();
  // Closes the file; false when a write or the close failed, with the reason in m_failure.
  bool Close();
  // Cuts the temporary file after its last whole record; false when nothing of it is kept.
  bool CutToWholeRecords();
  void Rename();

  std::string m_path;
  ERecordEnd m_records;
  std::filesystem::path m_target;
  std::filesystem::path m_temporary;
  bool m_inPlace = false;
  std::ofstream m_file;
  // Standard output, when the path is "-".
  std::unique_ptr<std::ostream> m_console;
  std::ostream* m_stream = &m_file;
  std::string m_failure;
  bool m_committed = false;
};
