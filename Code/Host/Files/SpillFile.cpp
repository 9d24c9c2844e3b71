/*
 * Keeps pieces of data in a scratch file and hands them back by offset. Append returns where a
 * piece begins, and the caller must remember that offset and the size, since no boundaries are
 * stored in the file. Failed writes and reads both end in Fail, which throws with the output's
 * name and the file's last message.
 */
#include "SpillFile.h"

#include <algorithm>

#include "HostError.h"
#include "HostText.h"

namespace {

// The file a spill file stands beside, whose temporary names it takes: the output itself, or (for
// standard output) a name of its own in the folder.
std::filesystem::path BesideOf(const std::filesystem::path& folder, const std::string& what) {
  const std::filesystem::path output = std::filesystem::u8path(what);
  const std::string name = output.filename().u8string();
  // A path that ends in a separator has no file name and is treated like "-".
  if (name.empty() || what == "-") return folder / "qorhost-standard-output";
  // Only the last component counts: "runs/out.npz" with the folder "tmp" gives "tmp/out.npz".
  return folder / output.filename();
}

}  // namespace

CSpillFile::CSpillFile(const std::filesystem::path& folder, const std::string& what) : m_what(what) {
  const CHostText::String beside = CHostText::FromUtf8(BesideOf(folder, what).u8string());
  const HRESULT opened = m_file.Open(beside.c_str(), CFileReplacement::kScratch);
  if (FAILED(opened)) {
    throw CHostError(EExitCode::Failure, CHostText::Escaped(m_what) + ": the temporary file beside it cannot be created: " +
                                             CHostText::Escaped(CHostText::ToUtf8(m_file.GetLastMessage())));
  }
}

CSpillFile::~CSpillFile() { m_file.Abandon(); }

uint64_t CSpillFile::Append(const uint8_t* bytes, std::size_t size) {
  const uint64_t offset = m_size;
  std::size_t done = 0;
  while (done < size) {
    // The file takes 32-bit sizes, so larger data goes in pieces of at most 1 GiB: 2.5 GiB becomes
    // 1, 1 and 0.5.
    const std::size_t piece = std::min<std::size_t>(size - done, 1u << 30);
    if (FAILED(m_file.Write(bytes + done, static_cast<uint32_t>(piece)))) Fail("writing to");
    done += piece;
  }
  // Counted only after the last piece, so a write that throws leaves m_size unchanged.
  m_size += size;
  return offset;
}

void CSpillFile::Read(uint64_t offset, uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const uint32_t piece = static_cast<uint32_t>(std::min<std::size_t>(size, 1u << 30));
    uint32_t got = 0;
    // A short read is continued from where it stopped, but zero bytes must count as a failure, or
    // the loop would never end.
    if (FAILED(m_file.ReadBack(offset, bytes, piece, &got)) || got == 0) Fail("reading back");
    offset += got;
    bytes += got;
    size -= got;
  }
}

void CSpillFile::Fail(const char* operation) const {
  const std::string reason = CHostText::ToUtf8(m_file.GetLastMessage());
  throw CHostError(EExitCode::Failure, CHostText::Escaped(m_what) + ": " + operation + " the temporary file failed: " +
                                           CHostText::Escaped(reason.empty() ? "the file ends early" : reason));
}
